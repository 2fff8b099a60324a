/*
 * static_no_dl.c - the dynamic loader's entries for the fully static show
 * programs, which link with --wrap=dlopen,dlerror,dlsym,dlclose. SQLite
 * names them for loading extensions, which the client never enables. A
 * static program has no dynamic loader: the C library's static dlopen would
 * load shared libraries of whatever C library is installed at run time, and
 * warns at every link that names it. These refuse instead.
 */
#include <stddef.h>

void *__wrap_dlopen(const char *file, int mode);
char *__wrap_dlerror(void);
void *__wrap_dlsym(void *handle, const char *name);
int __wrap_dlclose(void *handle);

static const char kNoLoader[] = "dynamic loading is not available in a statically linked program";
static int refused;

void *__wrap_dlopen(const char *file, int mode)
{
    (void)file;
    (void)mode;
    refused = 1;
    return NULL;
}

char *__wrap_dlerror(void)
{
    if (!refused)
        return NULL;
    refused = 0;
    return (char *)kNoLoader;
}

void *__wrap_dlsym(void *handle, const char *name)
{
    (void)handle;
    (void)name;
    refused = 1;
    return NULL;
}

int __wrap_dlclose(void *handle)
{
    (void)handle;
    return 0;
}
