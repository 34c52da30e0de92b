/*
 * In builds with the address sanitizer, walks every loaded shared object and reopens each one
 * whose path contains "/dri/" with RTLD_NOLOAD and RTLD_NODELETE, so nothing new loads and later
 * dlclose calls never unmap it.
 */
#include "scene3d/gl/DriverPin.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ATOV_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ATOV_LEAK_CHECKED 1
#endif

#ifdef ATOV_LEAK_CHECKED
#include <cstring>

#include <dlfcn.h>
#include <link.h>
#endif

namespace atov::scene3d {

void PinGLDrivers()
{
#ifdef ATOV_LEAK_CHECKED
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
#endif
}

} // namespace atov::scene3d
