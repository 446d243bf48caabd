#pragma once
// The framework installs its X error handler only inside stand-alone applications; inside a
// plug-in the host's handler applies. A test program or tool that shows windows is neither,
// so Xlib's default handler would end it on the first harmless error (on a bare virtual
// display without a window manager, some window-type atoms do not exist). Ignore X errors as
// the framework does. libX11 is looked up at run time: the framework loads it that way too.
#include <dlfcn.h>

namespace brax::testsupport
{
inline int ignoreXError (void*, void*) { return 0; }

inline void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    if (void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto set = reinterpret_cast<SetHandler> (::dlsym (x11, "XSetErrorHandler")))
            set (ignoreXError);
}
} // namespace brax::testsupport
