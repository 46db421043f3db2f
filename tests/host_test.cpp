// The stand-in host's own behaviour, with a probe operator built into this program.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <limits>

#include "support.hpp"
#include "vepo/framework.hpp"

namespace {

using host::Matrix;

// ---- the probe operator: records what the wrapper hands to "matrix_calc" -----------------------

struct t_probe {
  // The object header has to come first, since the host treats a pointer to the whole record as a
  // pointer to it.
  t_object ob;
  // The host reads and writes the fields from here on by offset, so each C type must match the
  // type name given for it in probe_main. "char" goes with one byte, which is why 300 ends up as
  // 44 in flag.
  long count;
  unsigned char flag;
  float gain;
  // The capacity of 4 is repeated as max_count in probe_main, and levels_count says how many are
  // in use. Enlarging one without the other would let the host write past the array or never fill
  // it.
  float levels[4];
  long levels_count;
  // Written by probe_custom, which has the same limit of 3 in its code.
  long custom[3];
  long custom_count;
};

void* probe_class = nullptr;
t_messlist* max_probe_class = nullptr;
// Copies taken during the latest calculation of either probe class; the next calculation replaces
// them, so a test has to read them before it sends another left input.
std::vector<Matrix> seen_inputs;
std::vector<Matrix> seen_outputs;
// The left input as "matrix_calc" found it: its record, data and lock state.
MatrixInfo seen_left_info{};
void* seen_left_data = nullptr;
long seen_left_lock = 0;
// Grows over the whole program and is shared by both probe classes, so a test notes the value
// first and compares with that.
long probe_calls = 0;

// The wrapper's record. The offset of obex is handed to max_class_setup, for this class and for
// the cropping one.
struct t_max_probe {
  t_object ob;
  void* obex;
};

t_probe* probe_new() { return static_cast<t_probe*>(jit_object_alloc(probe_class)); }
void probe_free(t_probe*) {}

// Stores the reversed values, one more than given, so that a test sees its setter ran.
t_jit_err probe_custom(t_probe* x, void*, long argc, t_atom* argv) {
  // The count is limited first because the index below is worked out from it. With 1 2 the count
  // is 2: the first pass stores 2 at index 1, the second stores 3 at index 0, and the attribute
  // reads 3 2.
  x->custom_count = argc < 3 ? argc : 3;
  for (long i = 0; i < x->custom_count; ++i) {
    x->custom[x->custom_count - 1 - i] = static_cast<long>(jit_atom_getlong(argv + i) + 1);
  }
  return JIT_ERR_NONE;
}

// Copies a matrix while it is locked, so that a test can still look at it after the wrapper has
// reshaped or refilled the original.
Matrix snapshot(void* matrix) {
  vepo::LockedMatrix m(matrix);
  const MatrixInfo& i = m.info();
  // Rows padded as the original's, so that its bytes copy as they are.
  const int row_bytes = i.dimcount >= 2 ? static_cast<int>(i.dimstride[1]) : 1;
  Matrix copy = Matrix::make(i.type->s_name, static_cast<int>(i.planecount),
                             std::vector<std::int32_t>(i.dim, i.dim + i.dimcount), row_bytes);
  // The smaller of the two sizes keeps the copy inside both blocks. A matrix without data skips
  // the copy and leaves the snapshot with its own shape and type.
  const long bytes = std::min(i.size, copy.info().size);
  if (m.data() && copy.data()) std::memcpy(copy.data(), m.data(), static_cast<std::size_t>(bytes));
  return copy;
}

// The calculation of both probe classes. It notes the left input's state before anything else
// locks it, then takes copies of all inputs and outputs, and last marks the outputs. It reports
// success whatever it is given, so tests see what the wrapper does and not a refusal.
t_jit_err probe_matrix_calc(t_probe*, void* inputs, void* outputs) {
  ++probe_calls;
  if (void* left = vepo::list_get(inputs, 0)) {
    // "lock" returns the state it replaces. That value is both what the test wants to see and what
    // has to be put back after the record and data pointer are read.
    seen_left_lock = vepo::as_long(jit_object_method(left, gensym("lock"), 1L));
    jit_object_method(left, gensym("getinfo"), &seen_left_info);
    jit_object_method(left, gensym("getdata"), &seen_left_data);
    jit_object_method(left, gensym("lock"), seen_left_lock);
  }
  seen_inputs.clear();
  seen_outputs.clear();
  // A null from list_get marks the end of the list, so the loops follow the number of ports the
  // class was made with.
  for (long k = 0; void* m = vepo::list_get(inputs, k); ++k) seen_inputs.push_back(snapshot(m));
  for (long k = 0; void* m = vepo::list_get(outputs, k); ++k) {
    // The copy comes before the mark, so seen_outputs shows the output as the wrapper handed it
    // over.
    seen_outputs.push_back(snapshot(m));
    vepo::LockedMatrix out(m);
    // One byte is enough to recognise an output that left after the calculation. In a zeroed
    // "long" cell it also reads as 42 on a little-endian machine.
    if (out.data()) out.data()[0] = std::byte{42};
  }
  return JIT_ERR_NONE;
}

// The probes' registration, in the host's own calls.
void* mop_port(void* mop, const char* which, long index) {
  // Ports are numbered from 1 here, whereas the box's inlets and the snapshots count from 0: input
  // 4 is inlet 3 and seen_inputs[3].
  return jit_object_method(mop, gensym(which), index);
}
void set_port_types(void* port, const char* type) {
  t_atom atom;
  jit_atom_setsym(&atom, gensym(type));
  jit_object_method(port, gensym("types"), 1L, &atom);
}
// With getter and setter both null the host works directly on the field at the offset.
void add_attr(void* jit_class, const char* name, const char* type, std::size_t offset) {
  jit_class_addattr(jit_class, static_cast<t_jit_object*>(jit_object_new(
                                   gensym("jit_attr_offset"), name, gensym(type), vepo::kAttrFlags,
                                   method{nullptr}, method{nullptr}, static_cast<long>(offset))));
}
// An array attribute needs two offsets, one for the count in use and one for the first element. A
// setter, when given, takes over the storing of both, as probe_custom does.
void add_array_attr(void* jit_class, const char* name, const char* type, long max_count,
                    std::size_t count_offset, std::size_t offset, method setter = nullptr) {
  jit_class_addattr(jit_class, static_cast<t_jit_object*>(jit_object_new(
                                   gensym("jit_attr_offset_array"), name, gensym(type), max_count,
                                   vepo::kAttrFlags, method{nullptr}, setter,
                                   static_cast<long>(count_offset), static_cast<long>(offset))));
}

// jit_class_name has to match the name passed to jit_class_new, and object_name the one the
// fixture loads and the tests create. The console lines start with the latter.
const vepo::ObjectDescription probe_description{.object_name = "probe", .jit_class_name = "probe_jit"};
const vepo::ObjectDescription crop_description{.object_name = "crop", .jit_class_name = "crop_jit"};

void* max_probe_new(t_symbol*, long argc, t_atom* argv) {
  return vepo::max_object_new(max_probe_class, probe_description, argc, argv);
}
void max_probe_free(t_max_probe* x) { vepo::max_object_free(x); }

// Inputs: 1 plain, 2 linked by default, 3 unlinked with copy-adapt, 4 with "types" float32,
// "minplanecount" 3, "maxplanecount" 4, exactly 2 dimensions, at most 8 cells wide, "dimlink" 0.
// Outputs: 1 linked, 2 with "dimlink" 0 and "types" long.
int probe_main() {
  probe_class = jit_class_new("probe_jit", vepo::as_method(probe_new), vepo::as_method(probe_free),
                              sizeof(t_probe), 0);
  void* mop = jit_object_new(gensym("jit_mop"), 4, 2);
  // Holds both outputs at one plane whatever the left input has: a left input of two planes still
  // gives outputs of one.
  jit_mop_single_planecount(mop, 1);
  jit_mop_input_nolink(mop, 3);
  // Copy-adapt lets the port take over type and shape of what arrives. Together with the missing
  // link, a float64 matrix of 2 x 5 stays one beside a char left input of 2 x 2.
  jit_object_method(mop_port(mop, "getinput", 3), gensym("ioproc"),
                    vepo::as_method(jit_mop_ioproc_copy_adapt));
  void* in4 = mop_port(mop, "getinput", 4);
  set_port_types(in4, "float32");
  // The limits work on requests, too: asking for 1 plane gives 3 and asking for 9 gives 4.
  jit_attr_setlong(in4, gensym("minplanecount"), 3);
  jit_attr_setlong(in4, gensym("dimlink"), 0);
  jit_attr_setlong(in4, gensym("maxplanecount"), 4);
  jit_attr_setlong(in4, gensym("mindimcount"), 2);
  jit_attr_setlong(in4, gensym("maxdimcount"), 2);
  t_atom widest;
  jit_atom_setlong(&widest, 8);
  // One value limits the first dimension alone. A request for 20 becomes 8 1: cut to the widest,
  // then filled up to the two dimensions required above.
  object_attr_setvalueof(in4, gensym("maxdim"), 1, &widest);
  void* out2 = mop_port(mop, "getoutput", 2);
  // Without the link in dimensions the output stays at 1 x 1 while the left input changes its
  // shape.
  jit_attr_setlong(out2, gensym("dimlink"), 0);
  set_port_types(out2, "long");
  jit_class_addadornment(probe_class, static_cast<t_jit_object*>(mop));
  // A_CANT marks a method with an untyped signature, called by the wrapper and not reachable as a
  // message from a patch.
  jit_class_addmethod(probe_class, vepo::as_method(probe_matrix_calc), "matrix_calc", A_CANT, 0);
  // The order of these calls is the order in which the attributes are listed, by "getattributes"
  // as well as by box.attributes(), where levels is therefore number 3.
  add_attr(probe_class, "count", "long", offsetof(t_probe, count));
  add_attr(probe_class, "flag", "char", offsetof(t_probe, flag));
  add_attr(probe_class, "gain", "float32", offsetof(t_probe, gain));
  add_array_attr(probe_class, "levels", "float32", 4, offsetof(t_probe, levels_count),
                       offsetof(t_probe, levels));
  add_array_attr(probe_class, "custom", "long", 3, offsetof(t_probe, custom_count),
                       offsetof(t_probe, custom), vepo::as_method(probe_custom));
  jit_class_register(probe_class);
  // The wrapper class finds the operator by the name registered just above, so this comes last.
  vepo::max_class_setup(&max_probe_class, max_probe_new, max_probe_free, sizeof(t_max_probe),
                        offsetof(t_max_probe, obex), "probe_jit");
  return 0;
}

// A second probe whose right inputs copy by cropping: input 2 keeps what lies outside the
// incoming matrix, input 3 zeroes it.
void* crop_class = nullptr;
t_messlist* max_crop_class = nullptr;
t_probe* crop_new() { return static_cast<t_probe*>(jit_object_alloc(crop_class)); }
void* max_crop_new(t_symbol*, long argc, t_atom* argv) {
  return vepo::max_object_new(max_crop_class, crop_description, argc, argv);
}

// Uses the probe's record, free function and calculation, so its results appear in the same
// seen_inputs and seen_outputs.
int crop_main() {
  crop_class = jit_class_new("crop_jit", vepo::as_method(crop_new), vepo::as_method(probe_free),
                             sizeof(t_probe), 0);
  void* mop = jit_object_new(gensym("jit_mop"), 3, 1);
  jit_object_method(mop_port(mop, "getinput", 2), gensym("ioproc"),
                    vepo::as_method(jit_mop_ioproc_copy_trunc));
  jit_object_method(mop_port(mop, "getinput", 3), gensym("ioproc"),
                    vepo::as_method(jit_mop_ioproc_copy_trunc_zero));
  jit_class_addadornment(crop_class, static_cast<t_jit_object*>(mop));
  jit_class_addmethod(crop_class, vepo::as_method(probe_matrix_calc), "matrix_calc", A_CANT, 0);
  jit_class_register(crop_class);
  vepo::max_class_setup(&max_crop_class, max_crop_new, max_probe_free, sizeof(t_max_probe),
                        offsetof(t_max_probe, obex), "crop_jit");
  return 0;
}

class Host : public vt::HostTest {
 protected:
  Host() {
    // gtest builds the fixture anew for each test. The static initialiser runs both main functions
    // once per process, so the classes are not registered again.
    static const bool loaded =
        (rt.load_main("probe", probe_main), rt.load_main("crop", crop_main), true);
    (void)loaded;
  }
};

// ---- symbols, objects, messages ----------------------------------------------------------------

TEST_F(Host, SymbolsAreInternedAndUniqueNamesNeverRepeat) {
  // The second string is put together at run time, so equal pointers come from the symbol table
  // and not from a compiler that merged two equal literals.
  EXPECT_EQ(gensym("abc"), gensym(std::string("ab").append("c").c_str()));
  EXPECT_NE(gensym("abc"), gensym("abd"));
  t_symbol* a = jit_symbol_unique();
  t_symbol* b = jit_symbol_unique();
  EXPECT_NE(a, b);
}

TEST_F(Host, UnknownMessagesAndMissingObjectsReturnNull) {
  Matrix m = Matrix::make("char", 1, {2, 2});
  EXPECT_EQ(jit_object_method(m.object(), gensym("no_such_message"), 1L), nullptr);
  EXPECT_EQ(jit_object_method(nullptr, gensym("lock"), 1L), nullptr);
  // Wrong argument count or kinds are not understood either.
  EXPECT_EQ(jit_object_method(m.object(), gensym("lock")), nullptr);
  // The "lock" without its argument was not carried out in part: the state is still unlocked.
  EXPECT_EQ(m.lock_state(), 0);
  EXPECT_EQ(jit_object_new(gensym("no_such_class")), nullptr);
}

// ---- matrices ----------------------------------------------------------------------------------

TEST_F(Host, MatrixRecordsStridesAndPadding) {
  Matrix m = Matrix::make("float32", 3, {5, 4, 2});
  const MatrixInfo i = m.info();
  EXPECT_EQ(i.type, gensym("float32"));
  EXPECT_EQ(i.dimcount, 3);
  // 3 planes of 4 bytes make a cell of 12 bytes, and 5 cells a row of 60. Each further stride is
  // the one before times its dimension: 64 x 4 = 256, and 256 x 2 = 512 is the size.
  EXPECT_EQ(i.dimstride[0], 12);
  EXPECT_EQ(i.dimstride[1], 64) << "60 bytes of cells padded to a multiple of 16";
  EXPECT_EQ(i.dimstride[2], 64 * 4);
  EXPECT_EQ(i.size, 64 * 4 * 2);
  EXPECT_EQ(i.dim[3], 1) << "dimensions beyond dimcount read back as 1";
  EXPECT_EQ(i.dimstride[3], i.size);
  EXPECT_EQ(Matrix::make("char", 1, {5, 2}, 64).info().dimstride[1], 64);

  // A single row gets no padding: 7 cells of 2 x 4 bytes give 56, where rounding to 16 would give
  // 64.
  Matrix one = Matrix::make("long", 2, {7});
  EXPECT_EQ(one.info().dim[1], 1);
  EXPECT_EQ(one.info().dimstride[1], 56);
}

TEST_F(Host, SetinfoReallocatesOnlyWhenTheShapeChanges) {
  Matrix m = Matrix::make("char", 1, {4, 4});
  // A marked cell tells the two cases apart: it survives a "setinfo" with the same record and is
  // gone once the data is new.
  m.set<unsigned char>({1, 1}, 0, 9);
  std::byte* before = m.data();
  MatrixInfo same = m.info();
  jit_object_method(m.object(), gensym("setinfo"), &same);
  EXPECT_EQ(m.data(), before);
  EXPECT_EQ(m.get<unsigned char>({1, 1}), 9);

  MatrixInfo wider = m.info();
  wider.dim[0] = 40;
  jit_object_method(m.object(), gensym("setinfo"), &wider);
  EXPECT_EQ(m.dim(0), 40);
  EXPECT_EQ(m.get<unsigned char>({1, 1}), 0) << "new data is zero-filled";

  MatrixInfo empty = m.info();
  empty.dim[1] = 0;
  jit_object_method(m.object(), gensym("setinfo"), &empty);
  void* data = nullptr;
  jit_object_method(m.object(), gensym("getdata"), &data);
  EXPECT_NE(data, nullptr) << "an empty matrix still has a data pointer";
  EXPECT_EQ(m.info().size, 0);

  MatrixInfo huge = m.info();
  // 2^20 x 2^20 one-byte cells would need 2^40 bytes. data still holds the empty matrix's pointer,
  // so the null found afterwards was written by "getdata".
  huge.dim[0] = huge.dim[1] = 1 << 20;
  jit_object_method(m.object(), gensym("setinfo"), &huge);
  jit_object_method(m.object(), gensym("getdata"), &data);
  EXPECT_EQ(data, nullptr) << "a shape too large for the host has no data";

  Matrix none = Matrix::without_data("char", 1, {2, 2});
  jit_object_method(none.object(), gensym("getdata"), &data);
  EXPECT_EQ(data, nullptr);
}

TEST_F(Host, LockReturnsThePreviousStateAndClearZeroes) {
  Matrix m = Matrix::make("long", 1, {3, 1});
  // The two calls lock and unlock, and each answers with the state before it: 0, then 1.
  EXPECT_EQ(vepo::as_long(jit_object_method(m.object(), gensym("lock"), 1L)), 0);
  EXPECT_EQ(vepo::as_long(jit_object_method(m.object(), gensym("lock"), 0L)), 1);
  m.fill({1, 2, 3});
  jit_object_method(m.object(), gensym("clear"));
  EXPECT_EQ(m.values(), (std::vector<double>{0, 0, 0}));
}

TEST_F(Host, RegistrationAttachmentAndFreeing) {
  MatrixInfo info;
  jit_matrix_info_default(&info);
  void* m = jit_object_new(gensym("jit_matrix"), &info);
  t_symbol* name = jit_symbol_unique();
  EXPECT_EQ(jit_object_method(m, gensym("register"), name), m);
  EXPECT_EQ(jit_object_findregistered(name), m);
  t_probe client{};
  EXPECT_EQ(jit_object_attach(name, &client), m);
  // The client lives on this function's stack, so it is detached before the matrix is freed.
  EXPECT_EQ(jit_object_detach(name, &client), JIT_ERR_NONE);
  jit_object_free(m);
  EXPECT_EQ(jit_object_findregistered(name), nullptr);
  EXPECT_TRUE(rt.registered_names().empty());

  // A failed registration is answered with null, but the matrix itself exists and still has to be
  // freed here.
  rt.fail_next_register();
  void* failing = jit_object_new(gensym("jit_matrix"), &info);
  EXPECT_EQ(jit_object_method(failing, gensym("register"), jit_symbol_unique()), nullptr);
  jit_object_free(failing);
}

// ---- attributes --------------------------------------------------------------------------------

TEST_F(Host, OffsetAttributesArraysAndCustomSetters) {
  // Each attribute tries one rule: 300 wraps to 300 - 256 = 44 in a byte, the fifth level is
  // dropped, and custom goes through its setter and comes back as 3 2.
  host::Box box = rt.create("probe @count 7 @flag 300 @gain 0.5 @levels 1 2 3 4 5 @custom 1 2");
  ASSERT_TRUE(box);
  EXPECT_EQ(vt::longs(box.attr("count")), std::vector<long>{7});
  EXPECT_EQ(vt::longs(box.attr("flag")), std::vector<long>{300 % 256});
  EXPECT_EQ(vt::floats(box.attr("gain")), std::vector<double>{0.5});
  EXPECT_EQ(vt::floats(box.attr("levels")), (std::vector<double>{1, 2, 3, 4})) << "at most 4";
  EXPECT_EQ(vt::longs(box.attr("custom")), (std::vector<long>{3, 2})) << "the custom setter ran";
  // Setting one value shortens the array: the count follows the message, and the three older
  // elements are no longer reported.
  box.set_attr("levels", {vt::afloat(9)});
  EXPECT_EQ(vt::floats(box.attr("levels")), std::vector<double>{9});
  // -1e39 is beyond the largest float, about 3.4e38 in magnitude.
  box.set_attr("gain", {vt::afloat(-1e39)});
  EXPECT_EQ(vt::floats(box.attr("gain")), std::vector<double>{-std::numeric_limits<double>::infinity()})
      << "beyond the float range, as the processor rounds";
  const auto attributes = box.attributes();
  ASSERT_EQ(attributes.size(), 5u);
  EXPECT_EQ(attributes[3].name, "levels");
  EXPECT_EQ(attributes[3].type, "float32");
  EXPECT_TRUE(attributes[3].array);
  expect_clean();
}

TEST_F(Host, UnknownCreationAttributeIsReported) {
  // The unknown attribute comes first on purpose: the one after it must still be set, and the box
  // must still be made.
  host::Box box = rt.create("probe @nosuch 1 @count 2");
  ASSERT_TRUE(box);
  EXPECT_EQ(vt::longs(box.attr("count")), std::vector<long>{2});
  expect_clean({"probe: doesn't understand \"nosuch\""});
}

TEST_F(Host, AttributeMessagesAndQueriesThroughTheDumpOutlet) {
  host::Box box = rt.create("probe @count 7");
  ASSERT_TRUE(box);
  // The reply to a "get" message is the attribute's name followed by its values. A message nobody
  // knows makes send return false and leaves a line on the console.
  EXPECT_TRUE(box.send("getcount"));
  EXPECT_EQ(host::format_atoms(box.dumped()), "count 7");
  EXPECT_TRUE(box.send("levels 1.5 2"));
  EXPECT_TRUE(box.send("getlevels"));
  EXPECT_EQ(host::format_atoms(box.dumped()), "levels 1.5 2");
  EXPECT_FALSE(box.send("getnosuch"));
  EXPECT_FALSE(box.send("nosuch 1"));
  expect_clean({"probe: doesn't understand \"getnosuch\"", "probe: doesn't understand \"nosuch\""});
}

// ---- the wrapper and its ports -----------------------------------------------------------------

TEST_F(Host, LinkedPortsFollowTheLeftInputAndConvertValues) {
  host::Box box = rt.create("probe");
  ASSERT_EQ(box.inlet_count(), 4);
  ASSERT_EQ(box.outlet_count(), 3);
  ASSERT_EQ(box.matrix_outlet_count(), 2);
  EXPECT_EQ(box.assist(false, 0), "(matrix) input 1, attribute messages");
  EXPECT_EQ(box.assist(true, 1), "(matrix) output 2");
  EXPECT_EQ(box.assist(true, 2), "dumpout");

  // As a patch does: the left input first gives the linked ports its shape.
  Matrix left = Matrix::make("char", 2, {2, 2});
  box.inlet(0, left);
  // Input 4 is not linked in dimensions, so the left input did not size it; without this message
  // the six cells sent below would be scaled into the port's own shape.
  ASSERT_TRUE(box.send("in4_dim 6 1"));
  Matrix right = Matrix::make("float32", 1, {3, 1});
  // Two columns out of three take source cells 0 and 1 (1 x 3 / 2 = 1). So 0.5 becomes 127.5, cut
  // to 127, 2.0 is clamped to 255, and the third cell is not picked. The second row repeats the
  // first.
  right.fill({0.5, 2.0, std::numeric_limits<double>::quiet_NaN()});
  box.inlet(1, right);
  Matrix adapt = Matrix::make("float64", 2, {2, 5});
  box.inlet(2, adapt);
  Matrix typed = Matrix::make("char", 1, {6, 1});
  // 255 and 51 divided by 255 give 1 and 0.2, the values looked for in cells 0 and 2 of input 4.
  typed.fill({255, 0, 51, 0, 0, 0});
  box.inlet(3, typed);
  const long calls = probe_calls;
  EXPECT_EQ(probe_calls, calls) << "right inputs alone run nothing";

  // The calculation runs on the left input, so it is sent last, once the right ports hold their
  // copies.
  box.inlet(0, left);
  ASSERT_EQ(probe_calls, calls + 1);
  ASSERT_EQ(seen_inputs.size(), 4u);
  // The left input reaches the operator as the sender's own matrix.
  EXPECT_EQ(seen_inputs[0].dims(), (std::vector<std::int32_t>{2, 2}));
  // Input 2 follows the left input: char, 2 planes, 2 x 2, scaled from the nearest cells.
  EXPECT_EQ(seen_inputs[1].type(), "char");
  EXPECT_EQ(seen_inputs[1].dims(), (std::vector<std::int32_t>{2, 2}));
  EXPECT_EQ(seen_inputs[1].planes(), 2);
  EXPECT_EQ(seen_inputs[1].values(0), (std::vector<double>{127, 255, 127, 255}))
      << "float to char multiplies by 255, clamps and truncates";
  EXPECT_EQ(seen_inputs[1].values(1), (std::vector<double>{0, 0, 0, 0})) << "a plane it lacked";
  // Input 3 is unlinked with copy-adapt: its own shape.
  EXPECT_EQ(seen_inputs[2].type(), "float64");
  EXPECT_EQ(seen_inputs[2].dims(), (std::vector<std::int32_t>{2, 5}));
  // Input 4: "types" float32, at least 3 planes, the dimensions it was given, char divided by
  // 255.
  EXPECT_EQ(seen_inputs[3].type(), "float32");
  EXPECT_EQ(seen_inputs[3].planes(), 3);
  EXPECT_EQ(seen_inputs[3].dims(), (std::vector<std::int32_t>{6, 1}));
  EXPECT_EQ(seen_inputs[3].values(0)[0], 1.0);
  EXPECT_EQ(seen_inputs[3].values(0)[2], static_cast<float>(0.2));
  // Output 1 follows the left input; output 2 is unlinked 1 x 1 and takes its listed type. The
  // single plane count fixes both outputs to one plane.
  EXPECT_EQ(seen_outputs[0].dims(), (std::vector<std::int32_t>{2, 2}));
  EXPECT_EQ(seen_outputs[0].planes(), 1);
  EXPECT_EQ(seen_outputs[1].dims(), (std::vector<std::int32_t>{1, 1}));
  EXPECT_EQ(seen_outputs[1].type(), "long");
  EXPECT_EQ(seen_outputs[1].planes(), 1);
  // Outputs leave after the calculation.
  EXPECT_EQ(box.outlet(0).get<unsigned char>({0, 0}), 42);
  EXPECT_EQ(box.outlet(1).get<std::int32_t>({0, 0}), 42);
  expect_clean();
}

TEST_F(Host, TheLeftInputReachesTheOperatorAsTheSenderHoldsIt) {
  host::Box box = rt.create("probe");
  struct Case {
    const char* what;
    Matrix left;
    bool locked;
  };
  // The rows differ from the host's usual layout in both directions: 3 cells padded to 256 bytes,
  // and 60 bytes left at 60 where the usual row has 64. A wrapper that made its own copy would
  // show another stride or pointer.
  Case cases[] = {{"padded rows", Matrix::make("char", 1, {3, 2}, 256), false},
                  {"tight rows", Matrix::make("float32", 3, {5, 2}, 1), false},
                  {"already locked", Matrix::make("long", 1, {4, 4}), true},
                  {"without data", Matrix::without_data("char", 1, {2, 2}), false}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Locked by the test as a sender would, and unlocked at the end of the pass, after the
    // operator and the wrapper have both been checked to leave it at 1.
    if (c.locked) jit_object_method(c.left.object(), gensym("lock"), 1L);
    box.inlet(0, c.left);
    const MatrixInfo sent = c.left.info();
    EXPECT_EQ(seen_left_info.dimstride[1], sent.dimstride[1]);
    EXPECT_EQ(seen_left_info.dimstride[0], sent.dimstride[0]);
    // Equal pointers show that no copy was made; for the matrix without data both are null.
    EXPECT_EQ(seen_left_data, static_cast<void*>(c.left.data()));
    EXPECT_EQ(seen_left_lock, c.locked ? 1 : 0);
    EXPECT_EQ(c.left.lock_state(), c.locked ? 1 : 0) << "the sender's lock state is kept";
    if (c.locked) jit_object_method(c.left.object(), gensym("lock"), 0L);
  }
  expect_clean();
}

TEST_F(Host, WrapperMessagesAndAttributes) {
  host::Box box = rt.create("probe");
  ASSERT_TRUE(box);
  struct Case {
    const char* message;
    const char* dumped;  // what the dump outlet then holds, or null
  };
  // The messages go to one box in this order, and many rows read back what the row before them
  // set. A setting that exceeds a port's limits is accepted and corrected, so send still returns
  // true and the next query shows the corrected value.
  const Case cases[] = {
      {"getadapt", "adapt 1"},
      {"getoutputmode", "outputmode 1"},
      {"out_dim 4 3", nullptr},
      {"getout_dim", "out_dim 4 3"},
      {"out2_type float32", nullptr},
      {"getout2_type", "out2_type long"},  // the port admits "long" only
      {"in4_planecount 1", nullptr},
      {"getin4_planecount", "in4_planecount 3"},  // at least three planes
      {"in4_planecount 9", nullptr},
      {"getin4_planecount", "in4_planecount 4"},  // at most four
      {"in4_dim 20", nullptr},
      {"getin4_dim", "in4_dim 8 1"},  // two dimensions, the first at most 8
      {"in4_dim 3 3 3", nullptr},
      {"getin4_dim", "in4_dim 3 3"},
      {"in3_dim 7", nullptr},
      {"getin3_dim", "in3_dim 7"},
      {"out_name mine", nullptr},
      {"getout_name", "out_name mine"},
      {"getattributes",
       "attributes count flag gain levels custom adapt outputmode out_name out_type out_dim "
       "out_planecount out2_name out2_type out2_dim out2_planecount in2_name in2_type in2_dim "
       "in2_planecount in3_name in3_type in3_dim in3_planecount in4_name in4_type in4_dim "
       "in4_planecount"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_TRUE(box.send(c.message));
    if (c.dumped) {
      EXPECT_EQ(host::format_atoms(box.dumped()), c.dumped);
    }
  }
  EXPECT_NE(std::find(rt.registered_names().begin(), rt.registered_names().end(), "mine"),
            rt.registered_names().end());

  // outputmode: 1 calculates and sends, 0 neither, 3 sends the last output again, 2 passes the
  // left input through. "bang" and "outputmatrix" send the last output.
  std::vector<host::Output> sent;
  box.listen([&sent](const host::Output& o) { sent.push_back(o); });
  // Counts the matrices of the first outlet alone. The second outlet's matrices and the replies
  // from the dump outlet are in the same list.
  const auto matrices_sent = [&sent] {
    return std::count_if(sent.begin(), sent.end(), [](const host::Output& o) {
      return o.outlet == 0 && o.kind == host::Output::Kind::matrix;
    });
  };
  Matrix left = Matrix::make("char", 1, {4, 3});
  // The 9 in the first cell tells the left input from an output, whose first cell the probe sets
  // to 42.
  left.fill({9});
  const long calls = probe_calls;
  box.inlet(0, left);
  EXPECT_EQ(probe_calls, calls + 1);
  EXPECT_EQ(matrices_sent(), 1);
  EXPECT_EQ(box.outlet(0).get<unsigned char>({0, 0}), 42);
  box.send("outputmode 0");
  box.inlet(0, left);
  EXPECT_EQ(probe_calls, calls + 1);
  EXPECT_EQ(matrices_sent(), 1);
  box.send("outputmode 3");
  box.inlet(0, left);
  EXPECT_EQ(probe_calls, calls + 1);
  EXPECT_EQ(matrices_sent(), 2);
  box.send("outputmode 2");
  // The third matrix sent. It is the input itself, so the output matrix keeps its 42 for the
  // messages that follow.
  box.inlet(0, left);
  EXPECT_EQ(probe_calls, calls + 1);
  EXPECT_EQ(box.outlet(0).get<unsigned char>({0, 0}), 9) << "the input passed through";
  box.send("outputmode 1");
  EXPECT_TRUE(box.send("bang"));
  EXPECT_TRUE(box.send("outputmatrix"));
  // One each from the calculation, mode 3, mode 2, "bang" and "outputmatrix"; mode 0 added none.
  EXPECT_EQ(matrices_sent(), 5);
  EXPECT_EQ(box.outlet(0).get<unsigned char>({0, 0}), 42);
  ASSERT_EQ(sent.back().kind, host::Output::Kind::matrix);
  EXPECT_EQ(sent.back().matrix.get<unsigned char>({0, 0}), 42);
  // A reply leaves the dump outlet, the one after the matrix outlets, as a message.
  box.send("getoutputmode");
  ASSERT_EQ(sent.back().kind, host::Output::Kind::message);
  EXPECT_EQ(sent.back().outlet, box.matrix_outlet_count());
  EXPECT_EQ(host::format_atoms(sent.back().message), "outputmode 1");
  EXPECT_TRUE(box.send("clear"));
  // "clear" sends nothing by itself, so the "bang" brings the emptied output to the outlet.
  EXPECT_TRUE(box.send("bang"));
  EXPECT_EQ(box.outlet(0).get<unsigned char>({0, 0}), 0) << "clear empties the outputs";
  expect_clean();
}

TEST_F(Host, MatrixArgumentsShapeTheLinkedPortsAndTurnAdaptOff) {
  // Plane count, type and dimensions before the first attribute.
  host::Box box = rt.create("probe 2 float32 3 2 @count 4");
  ASSERT_TRUE(box);
  EXPECT_EQ(vt::longs(box.attr("count")), std::vector<long>{4});
  box.send("getadapt");
  EXPECT_EQ(host::format_atoms(box.dumped()), "adapt 0");
  box.send("getout_dim");
  EXPECT_EQ(host::format_atoms(box.dumped()), "out_dim 3 2");
  box.send("getin2_type");
  EXPECT_EQ(host::format_atoms(box.dumped()), "in2_type float32");
  box.send("getout2_dim");
  EXPECT_EQ(host::format_atoms(box.dumped()), "out2_dim 1 1") << "not linked in dimensions";
  // With adapt off the left input is copied into the shape given, scaled by nearest cells.
  Matrix left = Matrix::make("char", 1, {6, 4});
  std::vector<double> ramp;
  // Numbering the 6 x 4 cells shows which were picked: columns 0, 2, 4 of rows 0 and 2 are the
  // cells 0, 2, 4, 12, 14, 16, each then divided by 255 on the way from char to float32.
  for (int i = 0; i < 24; ++i) ramp.push_back(i);
  left.fill(ramp);
  box.inlet(0, left);
  EXPECT_EQ(seen_inputs[0].dims(), (std::vector<std::int32_t>{3, 2}));
  EXPECT_EQ(seen_inputs[0].type(), "float32");
  EXPECT_EQ(seen_inputs[0].values(0),
            (std::vector<double>{0, 2 / 255.0f, 4 / 255.0f, 12 / 255.0f, 14 / 255.0f, 16 / 255.0f}));
  EXPECT_EQ(seen_outputs[0].dims(), (std::vector<std::int32_t>{3, 2}));
  expect_clean();
}

TEST_F(Host, ARightInputFirstIsCopiedIntoThePortsCurrentShape) {
  host::Box box = rt.create("probe");
  Matrix right = Matrix::make("char", 1, {4, 1});
  right.fill({10, 20, 30, 40});
  box.inlet(1, right);  // a fresh port: one "char" cell
  Matrix left = Matrix::make("char", 1, {2, 1});
  box.inlet(0, left);
  // The one-cell port kept just the 10, and when the left input widened it to two cells both took
  // that value. The same matrix sent again finds two cells and fills them from source cells 0 and
  // 2, giving 10 and 30.
  EXPECT_EQ(seen_inputs[1].values(0), (std::vector<double>{10, 10}));
  box.inlet(1, right);  // now the port has the left input's shape
  box.inlet(0, left);
  EXPECT_EQ(seen_inputs[1].values(0), (std::vector<double>{10, 30}));
  expect_clean();
}

TEST_F(Host, CroppingCopiesKeepOrZeroWhatTheIncomingMatrixDoesNotCover) {
  host::Box box = rt.create("crop");
  ASSERT_TRUE(box);
  Matrix left = Matrix::make("char", 1, {3, 1});
  box.inlet(0, left);  // the right ports take its shape
  Matrix wide = Matrix::make("char", 1, {3, 1});
  wide.fill({5, 6, 7});
  // Both ports need earlier contents first, or keeping and zeroing the rest would look the same.
  box.inlet(1, wide);
  box.inlet(2, wide);
  Matrix narrow = Matrix::make("char", 1, {1, 1});
  narrow.fill({9});
  box.inlet(1, narrow);
  box.inlet(2, narrow);
  box.inlet(0, left);
  EXPECT_EQ(seen_inputs[1].values(0), (std::vector<double>{9, 6, 7})) << "the rest kept";
  EXPECT_EQ(seen_inputs[2].values(0), (std::vector<double>{9, 0, 0})) << "the rest zeroed";
  expect_clean();
}

TEST_F(Host, ValueConversionsBetweenTypes) {
  struct Case {
    const char* from;
    const char* to;
    double in;
    double out;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Numbers are clamped to the target's range and cut towards zero, NaN becomes 0, and char stands
  // for 0 to 1 beside the float types but not beside long. 0x1.fffffep127 is the largest float;
  // 0x1.ffffffp127 lies halfway to 2^128, and the tie rounds to even, hence to infinity.
  const Case cases[] = {
      {"long", "char", 300, 255},   {"long", "char", -5, 0},   {"char", "long", 200, 200},
      {"float64", "long", -2.7, -2}, {"float64", "long", 1e12, 2147483647},
      {"float64", "long", nan, 0},  {"long", "float32", 7, 7}, {"char", "float64", 51, 0.2},
      {"float32", "char", -1, 0},   {"float32", "char", nan, 0},
      // Beyond the float range, as the processor rounds: to the infinities.
      {"float64", "float32", 1e39, inf}, {"float64", "float32", -1e39, -inf},
      {"float64", "float32", 0x1.ffffffp127, inf},
      {"float64", "float32", 0x1.fffffep127, std::numeric_limits<float>::max()},
  };
  host::Box box = rt.create("probe");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to + " of " + std::to_string(c.in));
    Matrix right = Matrix::make(c.from, 1, {1, 1});
    right.fill({c.in});
    // Gives the linked port the target type, so that the value sent next is converted as it is
    // copied in. The left input after it runs the calculation that records the result.
    box.inlet(0, Matrix::make(c.to, 1, {1, 1}));
    box.inlet(1, right);
    box.inlet(0, Matrix::make(c.to, 1, {1, 1}));
    EXPECT_EQ(seen_inputs[1].values(0)[0], c.out);
  }
}

// ---- console, allocator, faults, loader --------------------------------------------------------

TEST_F(Host, LedgerRecordsMisuse) {
  void* a = jit_getbytes(16);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(rt.ledger_balanced());
  jit_freebytes(a, 16);
  EXPECT_TRUE(rt.ledger_balanced());

  void* b = jit_getbytes(8);
  // Freeing needs the size the block was asked for with. The mismatch is noted as a fault, and the
  // test goes on to a second kind of misuse.
  jit_freebytes(b, 4);
  EXPECT_EQ(rt.faults().size(), 1u) << "freed with another size";
  int local = 0;
  jit_freebytes(&local, 4);
  EXPECT_EQ(rt.faults().size(), 2u) << "freed a block the allocator never handed out";
  EXPECT_FALSE(rt.ledger_balanced());

  // Arms a single failure: the next request gives null and the one after it succeeds.
  rt.fail_next_getbytes();
  EXPECT_EQ(jit_getbytes(8), nullptr);
  void* c = jit_getbytes(8);
  EXPECT_NE(c, nullptr) << "only the next one fails";
  jit_freebytes(c, 8);
}

TEST_F(Host, CachedSymbolsAreTheInternedOnes) {
  EXPECT_EQ(_jit_sym_char, gensym("char"));
  EXPECT_EQ(_jit_sym_jit_mop, gensym("jit_mop"));
  EXPECT_EQ(_jit_sym_getindex, gensym("getindex"));
  EXPECT_EQ(_jit_sym_nothing, gensym(""));
}

// The host's clip filters: on set the field keeps the clipped value, on get only the reading is
// clipped; a limit the filter does not use clips nothing.
struct t_clipped {
  t_object ob;
  float gain;
  long steps;
};
void* clipped_class = nullptr;
t_clipped* clipped_new() { return static_cast<t_clipped*>(jit_object_alloc(clipped_class)); }

TEST_F(Host, ClipFiltersOnSetAndOnGet) {
  clipped_class = jit_class_new("clipped_jit", vepo::as_method(clipped_new), method{nullptr},
                                sizeof(t_clipped), 0);
  void* gain = jit_object_new(gensym("jit_attr_offset"), "gain", gensym("float32"), vepo::kAttrFlags,
                              method{nullptr}, method{nullptr}, static_cast<long>(offsetof(t_clipped, gain)));
  void* steps = jit_object_new(gensym("jit_attr_offset"), "steps", gensym("long"), vepo::kAttrFlags,
                               method{nullptr}, method{nullptr}, static_cast<long>(offsetof(t_clipped, steps)));
  // The last two arguments say whether the lower and the upper limit are in use. Setting gain uses
  // both, reading it only the upper one of 0.5, and setting steps only the lower one of -2.5.
  EXPECT_EQ(jit_attr_addfilterset_clip(gain, 0, 1, 1, 1), JIT_ERR_NONE);
  EXPECT_EQ(jit_attr_addfilterget_clip(gain, 0, 0.5, 0, 1), JIT_ERR_NONE);
  EXPECT_EQ(jit_attr_addfilterset_clip(steps, -2.5, 7.5, 1, 0), JIT_ERR_NONE);
  jit_class_addattr(clipped_class, static_cast<t_jit_object*>(gain));
  jit_class_addattr(clipped_class, static_cast<t_jit_object*>(steps));
  jit_class_register(clipped_class);
  EXPECT_EQ(jit_attr_addfilterset_clip(clipped_class, 0, 1, 1, 1), JIT_ERR_INVALID_PTR) << "not an attribute";

  auto* x = static_cast<t_clipped*>(jit_object_new(gensym("clipped_jit")));
  ASSERT_NE(x, nullptr);
  jit_attr_setfloat(x, gensym("gain"), 3.0);
  // The field is read directly and through the attribute, because the two filters act at different
  // places: 3.0 is stored as 1, and reading that gives 0.5 without changing the field.
  EXPECT_EQ(x->gain, 1.0f);
  EXPECT_EQ(jit_attr_getfloat(x, gensym("gain")), 0.5);
  jit_attr_setfloat(x, gensym("gain"), -4.0);
  EXPECT_EQ(x->gain, 0.0f);
  jit_attr_setlong(x, gensym("steps"), -9);
  // -9 is below -2.5, and -3 would still be outside, so the result is -2.
  EXPECT_EQ(x->steps, -2) << "an integer goes to the nearest integer inside";
  jit_attr_setlong(x, gensym("steps"), 900);
  EXPECT_EQ(x->steps, 900) << "no upper limit in use";
  jit_object_free(x);
  expect_clean();
}

TEST_F(Host, ConsoleKeepsLinesInOrder) {
  // error and post share one console. The lines are wanted here and are cleared once compared.
  error("first");
  post("second");
  EXPECT_EQ(rt.console(), (std::vector<std::string>{"first", "second"}));
  rt.clear_console();
}

TEST_F(Host, ArithmeticIsTheDocumentedFormula) {
  EXPECT_EQ(jit_math_hypot(3, 4), 5);
  const double x = 1e-200, y = 1e-200;
  // The square of 1e-200 underflows to 0, so the plain formula gives 0, where a hypot that
  // rescales would give about 1.4e-200.
  EXPECT_EQ(jit_math_hypot(x, y), std::sqrt(x * x + y * y)) << "no rescaling";
  EXPECT_EQ(jit_math_sqrt(2), std::sqrt(2.0));
  // Negative and halfway values separate the rules: cutting off would give -1 here, and rounding
  // halves to even would give 2 below.
  EXPECT_EQ(jit_math_floor(-1.5), -2);
  EXPECT_EQ(jit_math_round(2.5), 3);
}

TEST_F(Host, LoaderRefusesWhatIsNotADeliverable) {
  const auto dir = std::filesystem::temp_directory_path() / "vepo-host-test";
  std::filesystem::create_directories(dir);
  const auto text = dir / "not_a_module.so";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // loader opens the file.
  std::ofstream(text) << "plain text";
  const std::string missing = (dir / "missing.so").string();

  EXPECT_EQ(rt.load(missing), missing + ": no such file");
  // Searched for, not compared whole, since more text may follow the part that is checked; the
  // other two refusals are compared in full.
  EXPECT_NE(rt.load(text.string()).find(text.string() + ": not a loadable module"),
            std::string::npos);
  // A real shared library gets past the existence and loading checks and so reaches the last one,
  // the search for an entry point.
  const std::string no_main = std::string(VEPO_BINARY_DIR) + "/lib/libPontraFoundation.so";
  EXPECT_EQ(rt.load(no_main), no_main + ": exports neither ext_main nor main");
  std::filesystem::remove_all(dir);
}

}  // namespace
