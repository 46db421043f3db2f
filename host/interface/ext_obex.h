// Our declarations of the host's object interface: classes registered by name space, object
// allocation and attribute values.
#ifndef VEPO_INTERFACE_EXT_OBEX_H
#define VEPO_INTERFACE_EXT_OBEX_H

#include "ext.h"

#ifdef __cplusplus
extern "C" {
#endif

t_class* class_new(const char* name, const method mnew, const method mfree, long size,
                   const method mmenu, short type, ...);
t_max_err class_addmethod(t_class* c, const method m, const char* name, ...);
t_max_err class_register(t_symbol* name_space, t_class* c);
void* object_alloc(t_class* c);
t_max_err object_attr_setvalueof(void* x, t_symbol* s, long argc, t_atom* argv);
t_max_err object_addattr_parse(t_object* x, const char* attrname, t_symbol* type, long flags,
                               const char* parsestr);

#ifdef __cplusplus
}
#endif

#endif
