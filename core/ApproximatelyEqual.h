#pragma once
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace brax
{
/** Tolerant comparison of two floating-point values.

    Two finite values are equal when their difference is at most the smallest normal
    value of the type, or at most the larger magnitude times the type's epsilon.
    When either value is infinite or not a number they are equal only when exactly
    equal, so a NaN is never equal to anything.
*/
template <typename Type>
bool approximatelyEqual (Type a, Type b) noexcept
{
    static_assert (std::is_floating_point_v<Type>, "floating-point values only");

    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto diff = std::abs (a - b);
    return diff <= std::numeric_limits<Type>::min()
        || diff <= std::numeric_limits<Type>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace brax
