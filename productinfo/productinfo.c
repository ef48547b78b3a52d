#include "productinfo/productinfo.h"

#include "productinfo_settings.h"

static const char kCompanyName[] = "Zelcora";
static const char kProductName[] = "Setup";
static const char kMajor[] = "3";
static const char kMinor[] = "0";
static const char kRelease[] = "2015";
static const char kBuild[] = "63";
/* The "%s" after the year is left for the caller, which fills in the end of the year range. */
static const char kCopyright[] = ZEL_COPYRIGHT_LINE;

const char *CompanyName(void) { return kCompanyName; }
const char *ProductName(void) { return kProductName; }
const char *Major(void) { return kMajor; }
const char *Minor(void) { return kMinor; }
const char *Release(void) { return kRelease; }
const char *Build(void) { return kBuild; }
const char *Copyright(void) { return kCopyright; }
