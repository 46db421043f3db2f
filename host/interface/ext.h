// Our declarations of the host's core C interface, as far as this project calls it: the basic
// types, symbols, atoms, classic class set-up, outlets, the console and arithmetic. Names,
// signatures and layouts are the host's, so that code built against these declarations and code
// built against the host's own SDK headers have the same binary interface.
#ifndef VEPO_INTERFACE_EXT_H
#define VEPO_INTERFACE_EXT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define C74_EXPORT __declspec(dllexport)
#else
#define C74_EXPORT __attribute__((visibility("default")))
#endif

// Pointer-sized words: atoms, error codes and method arguments travel in them.
typedef intptr_t t_ptr_int;
typedef uintptr_t t_ptr_uint;
typedef int32_t t_int32;
typedef t_ptr_int t_atom_long;
typedef double t_atom_float;
typedef t_ptr_uint t_getbytes_size;
typedef t_atom_long t_max_err;

struct object;

typedef struct symbol {
  char* s_name;
  struct object* s_thing;
} t_symbol;

// Every method is registered under this one pointer type and called with the words its
// registration's argument types imply.
typedef void* (*method)(void*);

typedef struct messlist t_messlist;
typedef struct maxclass t_class;
typedef void t_outlet;
typedef void t_inlet;

// Header of every object; the host keeps its class behind o_messlist.
typedef struct object {
  t_messlist* o_messlist;
  t_ptr_int o_magic;
  t_inlet* o_inlet;
  t_outlet* o_outlet;
} t_object;

// Argument-type codes of method registrations and atoms.
enum e_max_atomtypes {
  A_NOTHING = 0,
  A_LONG,
  A_FLOAT,
  A_SYM,
  A_OBJ,
  A_DEFLONG,
  A_DEFFLOAT,
  A_DEFSYM,
  A_GIMME,
  A_CANT,
  A_SEMI,
  A_COMMA,
  A_DOLLAR,
  A_DOLLSYM,
  A_GIMMEBACK,
  A_DEFER = 0x41,
  A_USURP = 0x42,
  A_DEFER_LOW = 0x43,
  A_USURP_LOW = 0x44
};

union word {
  t_atom_long w_long;
  t_atom_float w_float;
  struct symbol* w_sym;
  struct object* w_obj;
};

typedef struct atom {
  short a_type;
  union word a_w;
} t_atom;

t_symbol* gensym(const char* s);

void post(const char* fmt, ...);
void error(const char* fmt, ...);

void setup(t_messlist** ident, method makefun, method freefun, t_getbytes_size size,
           method menufun, short type, ...);
void addmess(method f, char* s, short type, ...);
void freeobject(void* op);

void* outlet_new(void* x, const char* s);
void* outlet_bang(t_outlet* x);

#ifdef __cplusplus
}
#endif

#include "ext_obex.h"

#endif
