// Takes the address of every listed export. A listed export without a
// definition leaves an undefined symbol here, and the library refuses to link.
#include "kiv.h"

#define KIV_EXPORT_ADDRESS(ret, name, params) reinterpret_cast<const void*>(&name),
extern "C" __attribute__((visibility("default"), used))
const void* const kiv_export_table[] = {KIV_EXPORTS(KIV_EXPORT_ADDRESS)};
#undef KIV_EXPORT_ADDRESS
