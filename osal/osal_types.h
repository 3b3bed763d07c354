// Scalar types of the program's small OS abstraction layer.
#ifndef CORVANEX_OSAL_TYPES_H
#define CORVANEX_OSAL_TYPES_H

#include <stdint.h>

typedef int8_t OSAL_S8;
typedef uint8_t OSAL_U8;
typedef int16_t OSAL_S16;
typedef uint16_t OSAL_U16;
typedef int32_t OSAL_S32;
typedef uint32_t OSAL_U32;
typedef int64_t OSAL_S64;
typedef uint64_t OSAL_U64;
typedef float OSAL_FLOAT;
typedef double OSAL_DOUBLE;
typedef char OSAL_CHAR;
// A 32-bit integer, not the C++ bool: it takes four bytes and can hold values besides OSAL_TRUE,
// so compare it with zero.
typedef int32_t OSAL_BOOL;
typedef void OSAL_VOID;

#define OSAL_TRUE 1
#define OSAL_FALSE 0

#endif
