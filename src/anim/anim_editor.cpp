/*
 * Moves the value of one key between an interpolator's "keysArray" and "valuesArray" and the
 * fields of a control object, and lists the interpolators that have a key at a given time.
 * findTime gives the key's position k, and the length of "valuesArray" divided by the number of
 * keys gives the values per key u, so key k owns the entries from k * u to k * u + u - 1. u picks
 * the fields: 1 a scalar, 3 a triple, 16 a matrix, which is split into angles and scale factors
 * for display and composed again when read back. Nothing is kept between calls: the names from
 * getInterpList are what getInterpIdAndName resolves, and the block filled by getInterpUIValues
 * has the layout setInterpValues takes. Arrays are copied to vectors, changed there and written
 * back whole.
 */
#include "src/anim/anim_editor.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/om/params.h"
#include "src/anim/anim_interp.h"
#include "src/anim/anim_keys.h"

namespace AnimatorClass {

namespace {

// Returns 0, the failure status of the operations, so that a caller can report and fail in one
// return statement. The message goes through "%s", so a percent sign in it is printed as it
// stands.
int editor_fail(const char* routine, const char* msg) {
    ERRverror(routine, 2, "%s", msg);
    return 0;
}

// Folds the object manager's status into a bool: 1 alone counts as success, so both 0 and a
// negative status come back as false.
bool set_int(OMobj_id obj, const char* name, int v) {
    return OMset_name_int_val(obj, OMstr_to_name(name), v) == 1;
}
bool set_real(OMobj_id obj, const char* name, double v) {
    return OMset_name_real_val(obj, OMstr_to_name(name), v) == 1;
}
bool get_int(OMobj_id obj, const char* name, int* v) {
    return OMget_name_int_val(obj, OMstr_to_name(name), v) == 1;
}
bool get_real(OMobj_id obj, const char* name, double* v) {
    return OMget_name_real_val(obj, OMstr_to_name(name), v) == 1;
}

// Returns a copy, so the result does not depend on the array block. An array that cannot be read
// gives the same empty vector as one without keys; callers that must tell a missing "keysArray"
// apart look it up first.
std::vector<float> keys_of(OMobj_id interp) {
    const ArrBlock<const float> a = kt::om::Params(interp).get_array<float>("keysArray");
    return a ? std::vector<float>(a.get(), a.get() + a.size()) : std::vector<float>{};
}

// Tries "valuesArray" as an array, then as a single number, which comes back as a vector of one.
// Empty means that neither could be read, or that the array has no entries.
template <typename T>
std::vector<T> values_of(OMobj_id interp) {
    const kt::om::Params p(interp);
    const ArrBlock<const T> a = p.get_array<T>("valuesArray");
    if (a) return std::vector<T>(a.get(), a.get() + a.size());
    // A single value is a key's value too.
    if (const std::optional<double> v = p.get<double>("valuesArray")) return {static_cast<T>(*v)};
    return {};
}

// The fields of one key of u values; the message of the first field that cannot be written.
constexpr const char* kSetMat[] = {"Error setting matValue1 value", "Error setting matValue2 value",
                                   "Error setting matValue3 value", "Error setting matValue4 value",
                                   "Error setting matValue5 value", "Error setting matValue6 value"};
constexpr const char* kGetMat[] = {"Error getting matValue1", "Error getting matValue2",
                                   "Error getting matValue3", "Error getting matValue4",
                                   "Error getting matValue5", "Error getting matValue6"};
// The order is that of the six doubles from split_matrix: angles about x, y and z, then the scale
// factors of rows 0, 1 and 2. getInterpUIValues reads them back by the same positions, so the two
// must change together.
constexpr const char* kMatFields[] = {"matValue1", "matValue2", "matValue3",
                                      "matValue4", "matValue5", "matValue6"};
constexpr const char* kFloatTriple[] = {"fValue1", "fValue2", "fValue3"};
constexpr const char* kIntTriple[] = {"iValue1", "iValue2", "iValue3"};

constexpr char kSetUI[] = "AnimatorClass::setInterpUIValues";
constexpr char kGetUI[] = "AnimatorClass::getInterpUIValues";

// block points at the key's first value inside the whole values array, not at the array's start:
// with u = 3, key 2 is handed over as entry 6 onwards. Refusing every u but 1 and 3 keeps the
// reads within that key.
int show_int_key(OMobj_id control, const int* block, int64_t u, int interp_type) {
    set_int(control, "interpType", interp_type);
    if (u == 1) return set_int(control, "iScalar", block[0]) ? 1 : editor_fail(kSetUI, "Error setting iScalar value");
    if (u != 3) return editor_fail(kSetUI, "Error,unexpected unitElement number ID");
    static const char* const msgs[] = {"Error setting Value1 value", "Error setting Value2 value",
                                       "Error setting Value3 value"};
    for (int i = 0; i < 3; ++i)
        if (!set_int(control, kIntTriple[i], block[i])) return editor_fail(kSetUI, msgs[i]);
    return 1;
}

// A 4 x 4 key as angles and scale factors.
void split_matrix(const float* key, double fields[6]) {
    // The status of matrixToEuler is not looked at below, hence the zeros in deg: an angle it does
    // not write is shown as 0. The translation in m[12] to m[14] has no field and is dropped here.
    double m[16], rot[16], scale[3], deg[3] = {0, 0, 0};
    ANIM_mat_float_to_double(key, m);
    ANIM_mat_rot_scale(m, scale, rot);
    // Rows of unit length: an entry past ±1 is rounding, not a matrix without angles.
    rot[2] = std::max(-1.0, std::min(1.0, rot[2]));
    // In a product Rx · Ry · Rz the entry clamped above is, up to its sign, the sine of the y
    // angle. A rounded 1.0000001 has no arcsine, while 1 gives a quarter turn. The scale has to be
    // out of the rows before this call.
    matrixToEuler(rot, deg);
    for (int i = 0; i < 3; ++i) {
        fields[i] = deg[i];
        fields[3 + i] = scale[i];
    }
}

// "quatOrEuler" is written only for 16-value keys, as other shapes have no rotation mode.
int show_float_key(OMobj_id control, const float* block, int64_t u, int matrix_mode, int interp_type) {
    if (u == 16 && !set_int(control, "quatOrEuler", matrix_mode))
        return editor_fail(kSetUI, "Error setting quatOrEuler value");
    if (!set_int(control, "interpType", interp_type)) return editor_fail(kSetUI, "Error setting interpType value");
    if (u == 1) return set_real(control, "fScalar", block[0]) ? 1 : editor_fail(kSetUI, "Error setting fScalar value");
    if (u == 3) {
        for (int i = 0; i < 3; ++i)
            if (!set_real(control, kFloatTriple[i], block[i])) return editor_fail(kSetUI, kSetMat[i]);
        return 1;
    }
    // This test comes after the write of "interpType", so a key of, say, 4 values gives 0 but has
    // already changed the control's interpolation type.
    if (u != 16) return editor_fail(kSetUI, "Error,unexpected unitElement number ID");
    double fields[6];
    split_matrix(block, fields);
    for (int i = 0; i < 6; ++i)
        if (!set_real(control, kMatFields[i], fields[i])) return editor_fail(kSetUI, kSetMat[i]);
    return 1;
}

}  // namespace

int getInterpList(OMobj_id group, float t, std::vector<std::string>* names) {
    static const char kRoutine[] = "AnimatorClass::getInterpList";
    names->clear();
    int n = 0;
    // This failure gives 0 without a message of its own; updateInterpolatorList reports it under
    // its own name.
    if (OMget_num_subobjs(group, &n) != 1) return 0;
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(group, i, &sub, 0) != 1 || OMis_null_obj(sub)) continue;
        // Each sub-object that can be fetched has to be an interpolator: a single one without
        // "keysArray" empties the list and fails the call, whereas one that cannot be fetched is
        // merely skipped.
        if (OMis_null_obj(OMfind_subobj(sub, OMstr_to_name("keysArray"), 0))) {
            names->clear();
            return editor_fail(kRoutine, "Error getting keysArray ID");
        }
        const std::vector<float> keys = keys_of(sub);
        if (findTime(keys, t) < 0) continue;
        // Room for 128 characters and the terminator. getInterpIdAndName refuses names longer than
        // that, so the two limits belong together.
        char buf[129] = "";
        // The path is taken relative to the group because getInterpIdAndName looks the name up
        // again starting from that same group.
        const char* path = OMret_obj_path_to(sub, group, buf, sizeof buf);
        if (!path || !*path) {
            names->clear();
            return editor_fail(kRoutine, "Error getting interpolator name");
        }
        names->emplace_back(path);
    }
    return 1;
}

int setInterpList(OMobj_id control, const std::vector<std::string>& names) {
    static const char kRoutine[] = "AnimatorClass::setInterpList";
    const OMobj_id list = OMfind_subobj(control, OMstr_to_name("interpolatorList"), 0);
    if (OMis_null_obj(list)) return editor_fail(kRoutine, "Error getting object interpolatorList");
    // Shrinking to 0 first drops the old strings, so no entry of the previous list survives into
    // the new one. With no names both calls set 0 and the list simply ends up empty.
    if (OMset_array_size(list, 0) != 1 || OMset_array_size(list, static_cast<int64_t>(names.size())) != 1)
        return editor_fail(kRoutine, "Error setting object interpolatorList size");
    // A failure at entry i leaves the list at its new size with only the entries before i written.
    for (size_t i = 0; i < names.size(); ++i)
        if (OMset_str_array_val(list, static_cast<int64_t>(i), names[i].c_str()) != 1)
            return editor_fail(kRoutine, "Error setting object interpolatorList size");
    return 1;
}

int updateInterpolatorList(OMobj_id group, OMobj_id control, float t) {
    std::vector<std::string> names;
    // Returning here keeps the control's previous list, since nothing has been written to it yet.
    if (!getInterpList(group, t, &names))
        return editor_fail("AnimatorClass::updateInterpolatorList", "Error getting interpolatorList");
    return setInterpList(control, names);
}

int getInterpIdAndName(OMobj_id group, const std::vector<std::string>& names, int64_t index,
                       OMobj_id* interp, std::string* name) {
    static const char kRoutine[] = "AnimatorClass::getInterpIdAndName";
    if (index < 0 || index >= static_cast<int64_t>(names.size())) {
        ERRverror(kRoutine, 2, "Bad interpListIndex %lld", static_cast<long long>(index));
        return 0;
    }
    const std::string& n = names[static_cast<size_t>(index)];
    OMobj_id id = OMnull_obj;
    // An empty or overlong name is never looked up; it leaves id null and so ends in the same
    // report as a name the group does not have. The outputs are assigned only after that test.
    if (!n.empty() && n.size() <= 128) id = OMlookup_subobj(group, OMstr_to_name(n.c_str()), 0);
    if (OMis_null_obj(id)) {
        ERRverror(kRoutine, 2, "Error getting interpName %s", n.c_str());
        return 0;
    }
    *interp = id;
    *name = n;
    return 1;
}

int getInterpTimesList(OMobj_id interp, std::vector<float>* times) {
    // keys_of cannot tell a missing array from an empty one, so the lookup decides: missing is a
    // failure that leaves times untouched, empty is a success with no times.
    if (OMis_null_obj(OMfind_subobj(interp, OMstr_to_name("keysArray"), 1)))
        return editor_fail("AnimatorClass::getInterpTimesList", "Error getting interpolator keysArray list ID");
    *times = keys_of(interp);
    return 1;
}

namespace {

// The holder whose interpName is name, else the first whose interpName begins with it ("mat"
// must not find "mat_t" listed before "mat"); the walks stop at the first empty entry.
AnimObjBase* holder_by_prefix(AnimObjList* holders, const char* name) {
    if (!holders || !name) return nullptr;
    const std::string_view prefix(name);
    // The first pass over the list accepts only the full name, the second any name starting with
    // it. With "mat_t" listed before "mat", asking for "mat" finds "mat" in the first pass, while
    // "ma" gets "mat_t" in the second. An empty name is a prefix of everything, so it gets the
    // first holder unless one has an empty interpName.
    for (const bool exact : {true, false}) {
        for (UtListNode* node = holders->list.head; node; node = node->next) {
            auto* holder = static_cast<AnimObjBase*>(node->data);
            if (!holder) break;
            // interpName need not be terminated when it fills its buffer.
            const std::string_view interp(holder->interpName,
                                          strnlen(holder->interpName, kAnimNameSize));
            if (exact ? interp == prefix : interp.starts_with(prefix)) return holder;
        }
    }
    return nullptr;
}

// Shared by getInterpDimensions and getInterpType; comma changes nothing but the wording of the
// message. *rank and *found are set only on success.
int holder_dims(const char* routine, bool comma, AnimObjList* holders, const char* name,
                AnimObjBase** found, int* rank, int64_t* dims) {
    AnimObjBase* holder = holder_by_prefix(holders, name);
    if (!holder) {
        ERRverror(routine, 2, "Interpolator not found: %s", name ? name : "");
        return 0;
    }
    int nd = 0;
    // The rank goes into a local first, so the caller's *rank keeps its value when the call fails.
    // name cannot be null from here on, because holder_by_prefix finds nothing for a null name.
    if (!rank || !dims || OMget_array_dims_n(holder->objId, &nd, dims) != 1) {
        ERRverror(routine, 2,
                  comma ? "Error getting interpolator: %s dimensions," : "Error getting interpolator: %s dimensions",
                  name);
        return 0;
    }
    *rank = nd;
    *found = holder;
    return 1;
}

}  // namespace

int getInterpDimensions(AnimObjList* holders, const char* name, int* rank, int64_t* dims) {
    AnimObjBase* holder = nullptr;
    return holder_dims("AnimatorClass::getInterpDimensions", true,
                       holders, name, &holder, rank, dims);
}

int getInterpType(AnimObjList* holders, const char* name, int* data_type, int* rank, int64_t* dims) {
    // Set before the search, so -1 also remains when a holder is found but its dimensions cannot
    // be read. data_type may be null when the caller wants only the shape.
    if (data_type) *data_type = -1;
    AnimObjBase* holder = nullptr;
    if (holder_dims("AnimatorClass::getInterpType", false,
                    holders, name, &holder, rank, dims) != 1)
        return 0;
    if (data_type) *data_type = holder->dataType;
    return 1;
}

int setUIFormat(OMobj_id control, int data_type, int rank, const int64_t* dims) {
    static const char kRoutine[] = "AnimatorClass::setUIFormat";
    if (!set_int(control, "interpEditorVisible", 1)) return editor_fail(kRoutine, "Error in setting interpEditorVisible");
    // Starting at 1 makes rank 0 a scalar. Only the product counts: dims {3} give 3, and {4, 4}
    // give 16, as would {2, 8}.
    int64_t u = 1;
    for (int i = 0; i < rank; ++i) u *= dims[i];
    static const char* const kFrames[] = {"iFrame1Visible", "iFrame2Visible", "fFrame1Visible",
                                          "fFrame2Visible", "fFrame3Visible"};
    static const char* const kMsgs[] = {"Error setting iFrame1Visible", "Error setting iFrame2Visible",
                                        "Error setting fFrame1Visible", "Error setting fFrame2Visible",
                                        "Error setting fFrame3Visible"};
    // All five groups are hidden before one is shown, so a successful call never leaves two
    // visible, whatever was shown for the property edited before.
    for (int i = 0; i < 5; ++i)
        if (!set_int(control, kFrames[i], 0)) return editor_fail(kRoutine, kMsgs[i]);
    // An index into kFrames and kMsgs alike. Float data (4) with dims {4, 4} has u = 16 and sets
    // shown to 4, "fFrame3Visible". When no case fits it stays -1, and the call still succeeds
    // with every group hidden.
    int shown = -1;
    if (data_type == 3 && u == 1) shown = 0;
    if (data_type == 3 && u == 3) shown = 1;
    if (data_type == 4 && u == 1) shown = 2;
    if (data_type == 4 && u == 3) shown = 3;
    if (data_type == 4 && u == 16) shown = 4;
    if (shown >= 0 && !set_int(control, kFrames[shown], 1)) return editor_fail(kRoutine, kMsgs[shown]);
    return 1;
}

int setInterpUIValues(OMobj_id interp, int data_type, float t, OMobj_id control) {
    if (OMis_null_obj(OMfind_subobj(interp, OMstr_to_name("keysArray"), 1)))
        return editor_fail(kSetUI, "Error getting interpolator keysArray ID");
    const std::vector<float> keys = keys_of(interp);
    const int64_t k = findTime(keys, t);
    // An empty "keysArray" gets past this test on purpose of the condition: it is reported further
    // down as zero keys, and only for data types that have fields.
    if (!keys.empty() && k < 0) return editor_fail(kSetUI, "Error getting interpolator time position");
    if (OMis_null_obj(OMfind_subobj(interp, OMstr_to_name("valuesArray"), 1)))
        return editor_fail(kSetUI, "Error getting interpolator valuesArray ID");
    // Strings, 64-bit numbers and other types have no fields.
    if (data_type != 1 && data_type != 2 && data_type != 3 && data_type != 4) return 1;
    int interp_type = 0;
    if (!get_int(interp, "interpType", &interp_type)) return editor_fail(kSetUI, "Error getting interpolator Type value");
    const int64_t nkeys = static_cast<int64_t>(keys.size());
    // Has to precede the divisions by nkeys below.
    if (nkeys == 0) return editor_fail(kSetUI, "Number of keys is zero");
    if (data_type <= 3) {
        const std::vector<int> vals = values_of<int>(interp);
        if (vals.empty()) return editor_fail(kSetUI, "Error getting interpolator values int Array");
        // 12 values for 4 keys give u = 3, so key 2 starts at entry 6 and ends at 8. The division
        // rounds down: fewer values than keys give 0, which is refused, and left-over values at
        // the end belong to no key.
        const int64_t u = static_cast<int64_t>(vals.size()) / nkeys;
        if (u == 0) return editor_fail(kSetUI, "Error,unexpected unitElement number ID");
        return show_int_key(control, vals.data() + k * u, u, interp_type);
    }
    int matrix_mode = 0;
    // The result is ignored because a missing "quatOrEuler" is normal for scalars and triples;
    // show_float_key uses the mode only when u is 16.
    get_int(interp, "quatOrEuler", &matrix_mode);  // only transform keys have one
    const std::vector<float> vals = values_of<float>(interp);
    if (vals.empty()) return editor_fail(kSetUI, "Error getting interpolator float values Array");
    const int64_t u = static_cast<int64_t>(vals.size()) / nkeys;
    if (u == 0) return editor_fail(kSetUI, "Error,unexpected unitElement number ID");
    return show_float_key(control, vals.data() + k * u, u, matrix_mode, interp_type);
}

// values needs room for u ints. *interp_type is read first and so may be set even when the call
// then fails on the shape or on a field.
int getInterpUIValues(OMobj_id control, int* values, int64_t u, int* interp_type) {
    if (!get_int(control, "interpType", interp_type)) return editor_fail(kGetUI, "Error getting interpType ID");
    if (u == 1) return get_int(control, "iScalar", values) ? 1 : editor_fail(kGetUI, "Error getting iScalar value");
    if (u != 3) return editor_fail(kGetUI, "Error in unitElements numbers");
    static const char* const msgs[] = {"Error getting iValue1", "Error getting iValue2", "Error getting iValue3"};
    for (int i = 0; i < 3; ++i)
        if (!get_int(control, kIntTriple[i], &values[i])) return editor_fail(kGetUI, msgs[i]);
    return 1;
}

// The fields are read as doubles and narrowed to float. *matrix_mode is written only for u = 16,
// so callers with other shapes must not rely on it.
int getInterpUIValues(OMobj_id control, float* values, int64_t u, int* matrix_mode, int* interp_type) {
    if (!get_int(control, "interpType", interp_type)) return editor_fail(kGetUI, "Error getting interpType value");
    double v = 0;
    if (u == 1) {
        if (!get_real(control, "fScalar", &v)) return editor_fail(kGetUI, "Error getting fScalar value");
        values[0] = static_cast<float>(v);
        return 1;
    }
    if (u == 3) {
        for (int i = 0; i < 3; ++i) {
            if (!get_real(control, kFloatTriple[i], &v)) return editor_fail(kGetUI, kGetMat[i]);
            values[i] = static_cast<float>(v);
        }
        return 1;
    }
    if (u != 16) return editor_fail(kGetUI, "Error in unitElements numbers");
    if (!get_int(control, "quatOrEuler", matrix_mode)) return editor_fail(kGetUI, "Error getting quatOrEuler value");
    double f[6];
    for (int i = 0; i < 6; ++i)
        if (!get_real(control, kMatFields[i], &f[i])) return editor_fail(kGetUI, kGetMat[i]);
    // From here on split_matrix is undone: the angles are composed as Rx · Ry · Rz, the same order
    // eulerToMatrix uses, and the scale factors are applied afterwards.
    Matr4 rx, ry, rz, rxy, rf;
    MATmat4_x_rotate(rx, static_cast<float>(f[0]));
    MATmat4_y_rotate(ry, static_cast<float>(f[1]));
    MATmat4_z_rotate(rz, static_cast<float>(f[2]));
    MATmat4_multiply(rx, ry, rxy);
    MATmat4_multiply(rxy, rz, rf);
    double r[16], m[16];
    ANIM_mat_float_to_double(&rf[0][0], r);
    // As the left factor, this diagonal matrix multiplies the rows of the rotation, matching the
    // row scales split_matrix takes out: f[3] = 2 doubles row 0 and leaves the others alone.
    const double s[16] = {f[3], 0, 0, 0, 0, f[4], 0, 0, 0, 0, f[5], 0, 0, 0, 0, 1};
    ANIM_mat4_mult(s, r, m);
    // Clears the last column and the translation, so the block holds rotation and scale only.
    // setInterpValues later puts the key's own translation into entries 12 to 14.
    for (int i : {3, 7, 11, 12, 13, 14}) m[i] = 0;
    m[15] = 1;
    ANIM_mat_double_to_float(m, values);
    return 1;
}

namespace {

constexpr char kSetValues[] = "AnimatorClass::setInterpValues";

// The key at t and the values per key of the interpolator's values; 0 after a report.
int key_slot(OMobj_id interp, float t, int64_t count, int64_t* k, int64_t* u, int64_t* size,
             const char* time_msg) {
    if (OMis_null_obj(OMfind_subobj(interp, OMstr_to_name("keysArray"), 1)))
        return editor_fail(kSetValues, "Error getting keysArray ID");
    const std::vector<float> keys = keys_of(interp);
    if (keys.empty()) return editor_fail(kSetUI, "Error getting keys");
    *k = findTime(keys, t);
    if (*k < 0) return editor_fail(kSetValues, time_msg);
    // The number of keys is known not to be zero here, so the division below is defined.
    const int64_t n = kt::om::Params(interp).array_size("valuesArray");
    *size = n;
    *u = n / static_cast<int64_t>(keys.size());
    // The block given must be a key's block: anything else would be read past its end or
    // spread over two keys.
    if (*u != count) {
        // 48 values for 3 keys make u = 16, so a block of 3 is refused. Both callers run key_slot
        // before their first write, so a wrong time or block size leaves the interpolator as it
        // was.
        ERRverror(kSetValues, 2, "%lld values given for keys of %lld values", static_cast<long long>(count),
                  static_cast<long long>(*u));
        return 0;
    }
    return 1;
}

}  // namespace

int setInterpValues(OMobj_id interp, const float* values, int64_t count, float t, int matrix_mode,
                    int interp_type) {
    int64_t k = 0, u = 0, size = 0;
    if (OMis_null_obj(OMfind_subobj(interp, OMstr_to_name("valuesArray"), 1)))
        return editor_fail(kSetValues, "Error getting valuesArray ID");
    if (OMis_null_obj(OMfind_subobj(interp, OMstr_to_name("interpType"), 0)))
        return editor_fail(kSetValues, "Error getting interpType ID");
    if (!key_slot(interp, t, count, &k, &u, &size, "Error getting time position")) return 0;
    // Written before the values, so a later failure leaves the new interpolation type beside the
    // old values.
    if (!set_int(interp, "interpType", interp_type)) return editor_fail(kSetValues, "Error setting interpType value");
    if (u == 16) {
        if (OMis_null_obj(OMfind_subobj(interp, OMstr_to_name("quatOrEuler"), 0)))
            return editor_fail(kSetValues, "Error getting quatOrEuler ID");
        if (!set_int(interp, "quatOrEuler", matrix_mode)) return editor_fail(kSetValues, "Error setting quatOrEuler value");
    }
    std::vector<float> vals = values_of<float>(interp);
    // Makes sure the copy has the length k and u were worked out from, before block is pointed
    // into it. A failed read gives an empty vector and is caught here too.
    if (static_cast<int64_t>(vals.size()) != size) return editor_fail(kSetValues, "Error getting valuesArray dimensions");
    float* block = vals.data() + k * u;
    // The editor has no fields for a transform key's translation: the key keeps its own.
    const float xlate[3] = {u == 16 ? block[12] : 0.0f, u == 16 ? block[13] : 0.0f, u == 16 ? block[14] : 0.0f};
    // u equals count, as key_slot has checked, so exactly the caller's block is read.
    std::memcpy(block, values, static_cast<size_t>(u) * sizeof(float));
    // Has to follow the copy, which has just overwritten these three entries. For k = 1 the block
    // starts at entry 16 and the translation sits at entries 28 to 30 of the array.
    if (u == 16) std::memcpy(block + 12, xlate, sizeof xlate);
    // The whole array goes back, but only the u entries of key k can differ from what was read.
    if (!kt::om::Params(interp).set_array<float>("valuesArray", vals.data(), size))
        return editor_fail(kSetValues, "Error setting value");
    return 1;
}

int setInterpValues(OMobj_id interp, const int* values, int64_t count, float t, int interp_type) {
    int64_t k = 0, u = 0, size = 0;
    if (OMis_null_obj(OMfind_subobj(interp, OMstr_to_name("interpType"), 0)))
        return editor_fail(kSetValues, "Error getting interpType ID");
    if (OMis_null_obj(OMfind_subobj(interp, OMstr_to_name("valuesArray"), 1)))
        return editor_fail(kSetValues, "Error getting valuesArray ID");
    if (!key_slot(interp, t, count, &k, &u, &size, "Error getting time postion")) return 0;
    if (!set_int(interp, "interpType", interp_type)) return editor_fail(kSetValues, "Error setting interpType");
    std::vector<int> vals = values_of<int>(interp);
    if (static_cast<int64_t>(vals.size()) != size) return editor_fail(kSetValues, "Error getting valuesArray dimensions");
    // The end of the block must lie within the array: for k = 2 and u = 3 it is 9, which an array
    // of 9 values just holds.
    if ((k + 1) * u > size)
        return editor_fail(kSetValues, "Error getting valuesArray (position(or pos+1)*unitElements out of bounds)");
    std::memcpy(vals.data() + k * u, values, static_cast<size_t>(u) * sizeof(int));
    if (!kt::om::Params(interp).set_array<int>("valuesArray", vals.data(), size))
        return editor_fail(kSetValues, "Error setting integer value");
    return 1;
}

int deleteUIEditorDialog(OMobj_id control) {
    static const char kRoutine[] = "AnimatorClass::deleteUIEditorDialog";
    // The editor is hidden first, so it stays hidden even if emptying "interpTimes" then fails and
    // the call gives 0.
    if (!set_int(control, "interpEditorVisible", 0)) return editor_fail(kRoutine, "Error in setting interpEditorVisible");
    const OMobj_id times = OMfind_subobj(control, OMstr_to_name("interpTimes"), 0);
    if (OMis_null_obj(times)) return editor_fail(kRoutine, "Error in getting interpTimes ID");
    const int r = OMset_array_size(times, 0);
    if (r != 1) return editor_fail(kRoutine, "Error in setting interpTimes size to zero");
    return r;
}

// m must be free of scale, with rows of unit length; split_matrix separates the scale factors
// before it calls this.
int matrixToEuler(const double m[16], double degrees[3]) { return MATmat4_rotation_angles(m, degrees); }

void eulerToMatrix(const double degrees[3], float m[16]) {
    Matr4 rx, ry, rz, rxy, r;
    MATmat4_x_rotate(rx, static_cast<float>(degrees[0]));
    MATmat4_y_rotate(ry, static_cast<float>(degrees[1]));
    MATmat4_z_rotate(rz, static_cast<float>(degrees[2]));
    // The order matters, since rotations about different axes do not commute: 90 degrees about
    // both x and y gives another matrix when the factors are swapped. It must stay the order
    // getInterpUIValues uses.
    MATmat4_multiply(rx, ry, rxy);
    MATmat4_multiply(rxy, rz, r);
    std::memcpy(m, &r[0][0], sizeof r);
}

// Both bounds are excluded, so 1e-35 itself gives 0, while 0.0 and -0.0 give 1. A NaN fails both
// comparisons and gives 0.
int isNearZero(double v) { return v > -1e-35 && v < 1e-35 ? 1 : 0; }

}  // namespace AnimatorClass
