#pragma once

/* Product information of the Zelcora suite. Each function returns the address of a constant,
   zero-terminated single-byte text that lives as long as the library is loaded; every call
   returns the same address. Callers must neither change nor free it. */

#ifdef __cplusplus
extern "C" {
#endif

const char *CompanyName(void);
const char *ProductName(void);
const char *Major(void);
const char *Minor(void);
const char *Release(void);
const char *Build(void);
/* The copyright line still holds a "%s" after the year for the caller to fill. */
const char *Copyright(void);

#ifdef __cplusplus
}
#endif
