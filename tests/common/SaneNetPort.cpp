// SANE's net driver reaches saned on the port /etc/services names "sane-port"; a test's own
// saned listens on a port of its choosing instead. Linked into a test program, or preloaded
// into the `vireo` it starts, this answers that service name with VIREO_SANE_NET_PORT when
// it is set, and leaves every other look-up to the C library.
#include <dlfcn.h>
#include <netdb.h>

#include <cstdlib>
#include <cstring>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res)
{
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    const char* port = std::getenv("VIREO_SANE_NET_PORT");
    if (service && port && std::strcmp(service, "sane-port") == 0)
        service = port;
    return real(node, service, hints, res);
}
