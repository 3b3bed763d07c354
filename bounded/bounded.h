// Bounded memory and string operations shared by the program and both decoder
// libraries. Return codes follow the usual bounds-checking library contract.
#ifndef CORVANEX_BOUNDED_H
#define CORVANEX_BOUNDED_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int errno_t;

enum {
    EOK = 0,
    BND_EINVAL = 22,              /* null destination, zero or oversized destination size */
    BND_ERANGE = 34,              /* count beyond the largest size accepted */
    BND_EINVAL_AND_RESET = 150,   /* invalid argument (e.g. null source), destination cleared */
    BND_ERANGE_AND_RESET = 162,   /* count larger than the destination, destination cleared */
    BND_EOVERLAP_AND_RESET = 182  /* source and destination overlap, destination cleared */
};

/* Largest destination size accepted (the usual 2 GiB - 1 limit). */
#define BND_MEM_MAX_LEN ((size_t)0x7FFFFFFFUL)
#define BND_STRING_MAX_LEN ((size_t)0x7FFFFFFFUL)

errno_t memcpy_s(void *dest, size_t destMax, const void *src, size_t count);
errno_t memmove_s(void *dest, size_t destMax, const void *src, size_t count);
errno_t memset_s(void *dest, size_t destMax, int c, size_t count);
errno_t strcpy_s(char *dest, size_t destMax, const char *src);
errno_t strncpy_s(char *dest, size_t destMax, const char *src, size_t count);
char *strtok_s(char *strToken, const char *strDelimit, char **context);
/* Formatting: the number of characters written, or -1 when the result did not
 * fit (the destination then holds an empty string) or the arguments are bad. */
int snprintf_s(char *dest, size_t destMax, size_t count, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int vsnprintf_s(char *dest, size_t destMax, size_t count, const char *format, va_list ap)
    __attribute__((format(printf, 4, 0)));
int sprintf_s(char *dest, size_t destMax, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int vsprintf_s(char *dest, size_t destMax, const char *format, va_list ap)
    __attribute__((format(printf, 3, 0)));
/* Scanning: like sscanf, but every %s, %c and %[ conversion takes a size_t
 * buffer size after its pointer. Returns the number of fields assigned, or -1. */
int sscanf_s(const char *buffer, const char *format, ...);

#ifdef __cplusplus
}
#endif

#endif
