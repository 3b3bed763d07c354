/*
 * Bounds-checked forms of the C memory, string, token, formatting and scanning calls. The memory
 * and string functions validate the destination first and leave it untouched if it is unusable;
 * when a later check fails they overwrite or empty it, so a caller that ignores the error code
 * does not go on with stale data. The two string copies share one helper, and the variadic
 * formatters only pack their arguments for the va_list versions. No function keeps static state:
 * strtok_s stores its position in the caller's context.
 */
#include "bounded.h"

#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Tests two half-open ranges for a common byte. Integers are compared because ordering pointers to
   unrelated objects is undefined in C. Ranges that only touch do not overlap: 8 bytes at 100 and 8
   bytes at 108 give 0. */
static int overlaps(const void *a, size_t alen, const void *b, size_t blen)
{
    uintptr_t pa = (uintptr_t)a, pb = (uintptr_t)b;
    return pa < pb + blen && pb < pa + alen;
}

/* The upper limit also catches a negative length that became a huge size_t. Callers must not write
   to dest when this fails, not even to clear it. */
static errno_t check_dest(const void *dest, size_t destMax)
{
    if (dest == NULL || destMax == 0 || destMax > BND_MEM_MAX_LEN)
        return BND_EINVAL;
    return EOK;
}

errno_t memcpy_s(void *dest, size_t destMax, const void *src, size_t count)
{
    errno_t rc = check_dest(dest, destMax);
    if (rc != EOK)
        return rc;
    /* A null src is an error even when count is 0, because this test comes before the zero-count
       exit. */
    if (src == NULL) {
        memset(dest, 0, destMax);
        return BND_EINVAL_AND_RESET;
    }
    if (count > destMax) {
        memset(dest, 0, destMax);
        return BND_ERANGE_AND_RESET;
    }
    /* dest == src must leave here as a success; the overlap test below would report it and wipe
       the data. */
    if (count == 0 || dest == src)
        return EOK;
    /* memcpy is undefined for overlapping ranges. Clearing dest also clears the part of src that
       lies inside it. */
    if (overlaps(dest, count, src, count)) {
        memset(dest, 0, destMax);
        return BND_EOVERLAP_AND_RESET;
    }
    memcpy(dest, src, count);
    return EOK;
}

/* Makes the same checks as memcpy_s except for overlap, which memmove handles. */
errno_t memmove_s(void *dest, size_t destMax, const void *src, size_t count)
{
    errno_t rc = check_dest(dest, destMax);
    if (rc != EOK)
        return rc;
    if (src == NULL) {
        memset(dest, 0, destMax);
        return BND_EINVAL_AND_RESET;
    }
    if (count > destMax) {
        memset(dest, 0, destMax);
        return BND_ERANGE_AND_RESET;
    }
    if (count != 0)
        memmove(dest, src, count);
    return EOK;
}

errno_t memset_s(void *dest, size_t destMax, int c, size_t count)
{
    errno_t rc = check_dest(dest, destMax);
    if (rc != EOK)
        return rc;
    if (count > destMax) {
        /* Fill what fits so the destination is never left half old, half new. */
        memset(dest, c, destMax);
        return BND_ERANGE_AND_RESET;
    }
    memset(dest, c, count);
    return EOK;
}

/* Copies at most count characters and always terminates. A source that does not fit is an error
   and leaves an empty string; it is never cut to destMax. */
static errno_t copy_string(char *dest, size_t destMax, const char *src, size_t count)
{
    if (dest == NULL || destMax == 0 || destMax > BND_STRING_MAX_LEN)
        return BND_EINVAL;
    if (src == NULL) {
        dest[0] = '\0';
        return BND_EINVAL_AND_RESET;
    }
    if (count > BND_STRING_MAX_LEN) {
        dest[0] = '\0';
        return BND_ERANGE;
    }
    /* strnlen stops at count, so src needs no terminator within the first count characters. */
    size_t len = strnlen(src, count);
    /* The terminator needs one byte as well: with destMax 4, "abc" fits and "abcd" is refused. */
    if (len >= destMax) {
        dest[0] = '\0';
        return BND_ERANGE_AND_RESET;
    }
    /* The extra byte covers the terminator. Unlike memcpy_s, copying a string onto itself counts
       as overlap and empties it. */
    if (overlaps(dest, len + 1, src, len + 1)) {
        dest[0] = '\0';
        return BND_EOVERLAP_AND_RESET;
    }
    memcpy(dest, src, len);
    dest[len] = '\0';
    return EOK;
}

errno_t strcpy_s(char *dest, size_t destMax, const char *src)
{
    /* A source with no terminator inside the limit yields a length equal to the limit, which is at
       least destMax, so it is refused. */
    return copy_string(dest, destMax, src, BND_STRING_MAX_LEN);
}

errno_t strncpy_s(char *dest, size_t destMax, const char *src, size_t count)
{
    return copy_string(dest, destMax, src, count);
}

/* Splits the string in place by writing terminators over delimiters, so the text must be writable.
   A null strToken resumes at *context. With "," as delimiter, ",a,,b" gives "a", then "b", then
   NULL. */
char *strtok_s(char *strToken, const char *strDelimit, char **context)
{
    if (context == NULL || strDelimit == NULL)
        return NULL;
    char *s = strToken != NULL ? strToken : *context;
    if (s == NULL)
        return NULL;
    /* Skipping the whole run of delimiters means empty fields are never returned. */
    s += strspn(s, strDelimit);
    if (*s == '\0') {
        *context = s;
        return NULL;
    }
    char *end = s + strcspn(s, strDelimit);
    /* end moves past the delimiter only if there was one. At the end of the text it stays on the
       terminator, so the next call returns NULL. */
    if (*end != '\0')
        *end++ = '\0';
    *context = end;
    return s;
}

int vsnprintf_s(char *dest, size_t destMax, size_t count, const char *format, va_list ap)
{
    if (dest == NULL || format == NULL || destMax == 0 || destMax > BND_STRING_MAX_LEN)
        return -1;
    /* limit includes the terminator, and count + 1 cannot overflow because count is below destMax
       here. For "hello", count 3 and destMax 10 give limit 4, the text "hel" and a return of 3;
       count 10 and destMax 5 give an empty string and -1. */
    size_t limit = count < destMax ? count + 1 : destMax;
    int n = vsnprintf(dest, limit, format, ap);
    if (n < 0) {
        dest[0] = '\0';
        return -1;
    }
    if ((size_t)n >= limit) {
        /* Truncation is only accepted when the caller asked for at most count characters. */
        if (count < destMax)
            return (int)count;
        dest[0] = '\0';
        return -1;
    }
    return n;
}

int snprintf_s(char *dest, size_t destMax, size_t count, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf_s(dest, destMax, count, format, ap);
    va_end(ap);
    return n;
}

int vsprintf_s(char *dest, size_t destMax, const char *format, va_list ap)
{
    if (dest == NULL || format == NULL || destMax == 0 || destMax > BND_STRING_MAX_LEN)
        return -1;
    int n = vsnprintf(dest, destMax, format, ap);
    /* There is no count here, so truncation is always a failure: destMax 5 holds "hell" but not
       "hello". */
    if (n < 0 || (size_t)n >= destMax) {
        dest[0] = '\0';
        return -1;
    }
    return n;
}

int sprintf_s(char *dest, size_t destMax, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = vsprintf_s(dest, destMax, format, ap);
    va_end(ap);
    return n;
}

/* sscanf_s: each conversion is handed to sscanf on its own, so every string
 * conversion can be given a width that fits its buffer. */
int sscanf_s(const char *buffer, const char *format, ...)
{
    if (buffer == NULL || format == NULL)
        return -1;
    va_list ap;
    va_start(ap, format);
    /* in moves forward by what each conversion consumed. For s, c and [ conversions the caller
       passes the buffer followed by its size, which is read as a size_t. */
    const char *in = buffer;
    const char *f = format;
    int assigned = 0;
    while (*f != '\0') {
        if (*f == ' ' || *f == '\t' || *f == '\n' || *f == '\r') {
            while (*in == ' ' || *in == '\t' || *in == '\n' || *in == '\r')
                ++in;
            ++f;
            continue;
        }
        /* A literal has to match the input exactly; %% takes two format characters but matches one
           in the input. */
        if (*f != '%' || f[1] == '%') {
            char want = (*f == '%') ? '%' : *f;
            f += (*f == '%') ? 2 : 1;
            if (*in != want)
                break;
            ++in;
            continue;
        }
        /* A conversion: %[*][width][length]conv */
        const char *spec = f++;
        int suppress = 0;
        if (*f == '*') {
            suppress = 1;
            ++f;
        }
        unsigned long width = 0;
        /* A width of 0 means that none was given. */
        while (*f >= '0' && *f <= '9')
            width = width * 10 + (unsigned long)(*f++ - '0');
        char lenmod[3] = {0};
        int li = 0;
        while ((*f == 'h' || *f == 'l' || *f == 'z' || *f == 'j') && li < 2)
            lenmod[li++] = *f++;
        char conv = *f;
        if (conv == '\0')
            break;
        const char *setEnd = f + 1;
        if (conv == '[') {
            setEnd = f + 1;
            if (*setEnd == '^')
                ++setEnd;
            /* A bracket directly after the opening or after ^ belongs to the set, so "[]a]" ends
               at its second closing bracket. A set without an end stops the scan. */
            if (*setEnd == ']')
                ++setEnd;
            while (*setEnd != '\0' && *setEnd != ']')
                ++setEnd;
            if (*setEnd != ']')
                break;
            ++setEnd;
        }
        char one[128];
        /* Each rebuilt format ends in %n, which is reached only if the conversion before it
           matched. A value still at -1 therefore means failure. */
        int consumed = -1;
        int got = 0;
        if (conv == 's' || conv == 'c' || conv == '[') {
            size_t setLen = (size_t)(setEnd - f);
            /* The 32 spare bytes hold the percent sign, the star, up to 20 width digits, the
               closing %n and the terminator. */
            if (setLen + 32 > sizeof(one))
                break;
            if (suppress) {
                snprintf(one, sizeof one, "%%*%.*s%%n", (int)setLen, f);
                if (width)
                    snprintf(one, sizeof one, "%%*%lu%.*s%%n", width, (int)setLen, f);
                sscanf(in, one, &consumed);
            } else {
                char *dst = va_arg(ap, char *);
                size_t size = va_arg(ap, size_t);
                if (dst == NULL || size == 0)
                    break;
                /* %c stores no terminator and may use the whole buffer; the others keep one byte
                   back. With size 8, "%s" is run as "%7s%n" and "%3s" keeps its width of 3. */
                unsigned long limit = conv == 'c' ? (width ? width : 1) : (unsigned long)(size - 1);
                if (conv == 'c' && limit > size)
                    break;
                if (conv != 'c' && width != 0 && width < limit)
                    limit = width;
                /* A one-byte buffer has room for the terminator only, so it receives an empty
                   string and the scan stops. */
                if (conv != 'c' && limit == 0) {
                    dst[0] = '\0';
                    break;
                }
                snprintf(one, sizeof one, "%%%lu%.*s%%n", limit, (int)setLen, f);
                got = sscanf(in, one, dst, &consumed);
            }
            f = setEnd;
        } else if (strchr("diouxXaAeEfFgGpn", conv) != NULL) {
            if (width)
                snprintf(one, sizeof one, "%%%s%lu%s%c%%n", suppress ? "*" : "", width, lenmod, conv);
            else
                snprintf(one, sizeof one, "%%%s%s%c%%n", suppress ? "*" : "", lenmod, conv);
            /* %n is answered here because a separate sscanf call would count from in and not from
               the start of buffer. */
            if (conv == 'n') {
                if (!suppress)
                    *va_arg(ap, int *) = (int)(in - buffer);
                ++f;
                continue;
            }
            if (suppress) {
                sscanf(in, one, &consumed);
            } else {
                void *dst = va_arg(ap, void *);
                got = sscanf(in, one, dst, &consumed);
            }
            ++f;
        } else {
            break;
        }
        (void)spec;
        /* A failed conversion ends the scan; values stored earlier stay and are counted in the
           result. */
        if (consumed < 0)
            break;
        if (!suppress)
            assigned += got > 0 ? 1 : 0;
        in += consumed;
    }
    va_end(ap);
    /* -1 is kept for an empty input with nothing assigned; a mismatch in other input returns the
       count so far, which may be 0. */
    if (assigned == 0 && *buffer == '\0')
        return -1;
    return assigned;
}
