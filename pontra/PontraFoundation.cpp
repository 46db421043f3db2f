/*
 * Returns a string literal, so the pointer stays valid and is never freed.
 */
#include "pontra.h"

const char* pontra_foundation_version() { return "1.0"; }
