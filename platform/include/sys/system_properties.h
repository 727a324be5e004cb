#pragma once
// Android system-property interface, provided on this machine by lv_platform.

#define PROP_NAME_MAX 32
#define PROP_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value of `name` (at most PROP_VALUE_MAX bytes with the terminating zero)
// into `value` and returns its length; an unknown name gives "" and 0.
int __system_property_get(const char* name, char* value);

#ifdef __cplusplus
}
#endif
