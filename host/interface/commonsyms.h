// Our declaration of the host's table of common symbols. The host's table holds 1454 symbols
// after its version word; only the entries this project reads are named, each at the position
// the host gives it, and the rest are kept as reserved runs.
#ifndef VEPO_INTERFACE_COMMONSYMS_H
#define VEPO_INTERFACE_COMMONSYMS_H

#include "ext.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _common_symbols_table {
  long version;
  t_symbol* reserved_before_assist[56];
  t_symbol* s_assist;  // 56
  t_symbol* reserved_before_bang[27];
  t_symbol* s_bang;  // 84
  t_symbol* reserved_before_box[22];
  t_symbol* s_box;  // 107
  t_symbol* reserved_before_nobox[794];
  t_symbol* s_nobox;  // 902
  t_symbol* reserved_before_save[254];
  t_symbol* s_save;  // 1157
  t_symbol* reserved_after_save[296];
} t_common_symbols_table;

extern t_common_symbols_table* _common_symbols;

void common_symbols_init(void);
t_common_symbols_table* common_symbols_gettable(void);

#ifdef __cplusplus
}
#endif

#endif
