#pragma once
// How long a test waits for a state (a window shown, the focus moved, a picture settled)
// before it gives up. A loaded machine or a sanitizer build makes every step several times
// slower than on an idle one, so the limit is far above what any step takes there: a test
// reaches it only when the state never comes. Free of the framework, for the CLAP host tests.

namespace brax::testsupport
{
/** In milliseconds. */
constexpr int waitLimitMs = 20000;
} // namespace brax::testsupport
