// Symbol visibility: the library is built with hidden visibility; only what is marked here is
// part of the shared library's interface.
#ifndef ZEMBRA_EXPORT_H
#define ZEMBRA_EXPORT_H

#define ZEMBRA_EXPORT __attribute__((visibility("default")))
// The same for the functions of the C interface.
#define ZEMBRA_C_EXPORT __attribute__((visibility("default")))

#endif
