/*
 * Records, edits and clears animation keys kept as parallel float arrays: the module's own keys
 * (matrix and translation), and one key object per parameter or child under the ParamArrays and
 * ChildArrays groups. The methods read whole arrays, change copies and write them back, so each
 * array must stay in step with keys_array: 1 float per parameter value, 3 per translation or
 * centre, 16 per matrix. Adding to existing keys while recording requires a time later than the
 * last one. Except for edit_time_ctl, the methods do nothing until kt_kf::triggered reports their
 * trigger.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/om/params.h"
#include "src/anim/keyframe.h"

namespace {

using kt_kf::floats;
using kt_kf::set_floats;

// Gives exactly count floats whatever the size of v; places past its end stay 0. With 5 floats in
// v, from 3 and count 4, the result is v[3], v[4], 0, 0.
std::vector<float> slice(const std::vector<float>& v, size_t from, size_t count) {
    std::vector<float> out(count, 0.0f);
    for (size_t i = 0; i < count && from + i < v.size(); ++i) out[i] = v[from + i];
    return out;
}

void append(std::vector<float>& v, const std::vector<float>& more) {
    v.insert(v.end(), more.begin(), more.end());
}

// Drops key k (per values each) from an array of keys.
void drop_key(std::vector<float>& v, size_t k, size_t per) {
    // The key's whole block must be there, otherwise the array is left alone. For k = 2 and per =
    // 3 the block is floats 6 to 8, so at least 9 floats are needed.
    if ((k + 1) * per > v.size()) return;
    v.erase(v.begin() + static_cast<long>(k * per), v.begin() + static_cast<long>((k + 1) * per));
}

void set_int(OMobj_id obj, const char* name, size_t v) {
    kt::om::Params(obj).set(name, static_cast<int>(v));
}

// A parameter key object's keys (times) and values.
void store_param_keys(OMobj_id ko, const std::vector<float>& keys, const std::vector<float>& vals) {
    // complete_sub_keys judges by array_size whether there are enough keys, so the count has to be
    // written along with the arrays.
    set_int(ko, "array_size", keys.size());
    set_floats(ko, "keys_array", keys);
    set_floats(ko, "values_array", vals);
}

// A child key object's keys (times), matrices, translations and centres.
void store_child_keys(OMobj_id ko, const std::vector<float>& keys, const std::vector<float>& mats,
                      const std::vector<float>& xls, const std::vector<float>& cs) {
    // Apart from keys_array_size these count floats, not keys: two keys give 2, 32, 6 and 6.
    set_int(ko, "keys_array_size", keys.size());
    set_int(ko, "xform_array_size", mats.size());
    set_int(ko, "xlate_array_size", xls.size());
    set_int(ko, "center_array_size", cs.size());
    set_floats(ko, "keys_array", keys);
    set_floats(ko, "xform_array", mats);
    set_floats(ko, "xlate_array", xls);
    set_floats(ko, "center_array", cs);
}

// The module's own keys (times), matrices and translations → whether all three were stored.
bool store_xform_keys(OMobj_id obj, const std::vector<float>& keys, const std::vector<float>& mats,
                      const std::vector<float>& xls) {
    // The chain stops at the first array that fails, so after a false result the arrays before it
    // already hold their new contents.
    return set_floats(obj, "keys_array", keys) && set_floats(obj, "keys_xform_array", mats) &&
           set_floats(obj, "keys_xlate_array", xls);
}

// The module's own keys with one more at t: its matrix and translation follow those of the keys
// there are (their arrays cut or padded to them) → whether all three were stored.
bool store_with_xform_key(OMobj_id obj, std::vector<float> keys, const std::vector<float>& mats,
                          const std::vector<float>& xls, float t, const std::vector<float>& mat,
                          const std::vector<float>& xl) {
    // n is taken before the new time is added, so that the fitting covers just the old keys. With
    // 2 keys and 20 matrix floats the array is padded to 32, and the new matrix lands at floats 32
    // to 47, the place of key 2.
    const size_t n = keys.size();
    std::vector<float> all_mats = slice(mats, 0, 16 * n);
    std::vector<float> all_xls = slice(xls, 0, 3 * n);
    keys.push_back(t);
    append(all_mats, slice(mat, 0, 16));
    append(all_xls, slice(xl, 0, 3));
    return store_xform_keys(obj, keys, all_mats, all_xls);
}

// One more key for a parameter key object (time, value).
void param_append(OMobj_id ko, float t, float value) {
    std::vector<float> keys = floats(ko, "keys_array");
    std::vector<float> vals = floats(ko, "values_array");
    // A short value array is filled up with its last value (or the new one when it was empty) and
    // a long one is cut, so the new value gets the same index as its time. Three times with values
    // 5, 7 become 5, 7, 7 before the push.
    vals.resize(keys.size(), vals.empty() ? value : vals.back());
    keys.push_back(t);
    vals.push_back(value);
    store_param_keys(ko, keys, vals);
}

// One more key for a child key object (time, matrix, translation, centre).
void child_append(OMobj_id ko, float t, const std::vector<float>& mat,
                  const std::vector<float>& xl, const std::vector<float>& c) {
    std::vector<float> keys = floats(ko, "keys_array");
    // The old arrays are fitted to n keys first, as in store_with_xform_key; floats missing from
    // old keys become 0, whereas param_append repeats the last value.
    const size_t n = keys.size();
    std::vector<float> mats = slice(floats(ko, "xform_array"), 0, 16 * n);
    std::vector<float> xls = slice(floats(ko, "xlate_array"), 0, 3 * n);
    std::vector<float> cs = slice(floats(ko, "center_array"), 0, 3 * n);
    keys.push_back(t);
    append(mats, slice(mat, 0, 16));
    append(xls, slice(xl, 0, 3));
    append(cs, slice(c, 0, 3));
    store_child_keys(ko, keys, mats, xls, cs);
}

bool sub_groups(OMobj_id obj, std::vector<OMobj_id>* children, std::vector<OMobj_id>* params) {
    // The result of this lookup is not looked at: success depends on ParamArrays alone, and
    // children may simply stay empty.
    kt_kf::key_objects(obj, "ChildArrays", children, nullptr);
    if (!kt_kf::key_objects(obj, "ParamArrays", params, nullptr)) {
        std::printf("del_sub_key: Can't get sub_groupID \n");
        return false;
    }
    return true;
}

// Every key object with at least two keys ends, at t, where it began.
int complete_sub_keys(OMobj_id obj, float t) {
    std::vector<OMobj_id> children, params;
    if (!sub_groups(obj, &children, &params)) return 0;
    for (OMobj_id ko : params) {
        const std::optional<int> n = kt::om::Params(ko).get<int>("array_size");
        const std::vector<float> vals = floats(ko, "values_array");
        // A key object without a stored count, with fewer than two keys or without values is
        // passed over; the others still get their closing key.
        if (!n || *n <= 1 || vals.empty()) continue;
        // Times 0, 10, 20 with values 1, 4, 9 and t = 30 become 0, 10, 20, 30 with 1, 4, 9, 1.
        param_append(ko, t, vals.front());
    }
    for (OMobj_id ko : children) {
        const std::optional<int> n = kt::om::Params(ko).get<int>("keys_array_size");
        if (!n || *n <= 1) continue;
        // The first 16, 3 and 3 floats are key 0, which is appended again at t.
        child_append(ko, t, slice(floats(ko, "xform_array"), 0, 16),
                     slice(floats(ko, "xlate_array"), 0, 3), slice(floats(ko, "center_array"), 0, 3));
    }
    return 1;
}

// The key at exactly t leaves every key object that has another one.
int delete_sub_keys(OMobj_id obj, float t) {
    std::vector<OMobj_id> children, params;
    if (!sub_groups(obj, &children, &params)) return 0;
    for (OMobj_id ko : params) {
        std::vector<float> keys = floats(ko, "keys_array");
        std::vector<float> vals = floats(ko, "values_array");
        for (size_t k = 0; k < keys.size(); ++k) {
            // Exact comparison of floats works here because the recording methods all narrow the
            // same cur_frame to float, and delete_frame passes a time taken from the module's
            // stored keys.
            if (keys[k] != t) continue;
            // The last remaining key stays, so a deletion cannot leave the key object empty.
            if (keys.size() == 1) break;
            drop_key(keys, k, 1);
            drop_key(vals, k, 1);
            store_param_keys(ko, keys, vals);
            // At most one key goes per object; the loop ends here because the indices after k have
            // shifted.
            break;
        }
    }
    for (OMobj_id ko : children) {
        std::vector<float> keys = floats(ko, "keys_array");
        for (size_t k = 0; k < keys.size(); ++k) {
            if (keys[k] != t) continue;
            if (keys.size() == 1) break;
            std::vector<float> mats = floats(ko, "xform_array");
            std::vector<float> xls = floats(ko, "xlate_array");
            std::vector<float> cs = floats(ko, "center_array");
            // All four arrays lose the same key k, each by its own block size, so that later keys
            // keep their matrix, translation and centre.
            drop_key(keys, k, 1);
            drop_key(mats, k, 16);
            drop_key(xls, k, 3);
            drop_key(cs, k, 3);
            store_child_keys(ko, keys, mats, xls, cs);
            break;
        }
    }
    return 1;
}

}  // namespace

int getKey_Xform(OMobj_id obj, int, int) {
    if (!kt_kf::triggered(obj, "trig")) return 0;
    const kt::om::Params p(obj);
    const float t = static_cast<float>(p.get<double>("cur_frame", 0.0));
    const std::vector<float> cur = floats(obj, "cur_xform");
    const std::vector<float> cur_xl = floats(obj, "cur_xlate");
    std::vector<float> keys = floats(obj, "keys_array");
    // Times must rise strictly. With a last key at 10, t = 5 and t = 10 are refused and 10.5 is
    // recorded; without keys any time is accepted.
    if (!keys.empty() && !(t > keys.back())) return 0;
    if (cur.size() < 16 || cur_xl.size() < 3) {
        // A key made of values that are not there would put made-up numbers into the keys.
        ERRverror("getKey_Xform", 2, "\"cur_xform\" needs 16 values and \"cur_xlate\" 3 (%zu and %zu given)",
                  cur.size(), cur_xl.size());
        return 0;
    }
    // The stored arrays go in as they are, since store_with_xform_key fits them to the number of
    // keys.
    const bool ok = store_with_xform_key(obj, keys, floats(obj, "keys_xform_array"),
                                         floats(obj, "keys_xlate_array"), t, cur, cur_xl);
    return ok ? 1 : 0;
}

int getKey_Params(OMobj_id obj, int, int) {
    if (!kt_kf::triggered(obj, "trig_params")) return 0;
    const kt::om::Params p(obj);
    const float t = static_cast<float>(p.get<double>("cur_frame", 0.0));
    const std::optional<std::string> text = p.get_string("str_key");
    OMobj_id group = OMnull_obj;
    std::vector<OMobj_id> existing;
    kt_kf::key_objects(obj, "ParamArrays", &existing, &group);
    // Without a text there is nothing to record, which counts as success; a missing group is
    // reported as 0 only when there is a text.
    if (!text) return 1;
    std::vector<std::string> tokens;
    {
        std::string cur;
        // Empty tokens are dropped, so a run of blanks, semicolons and newlines acts as one
        // separator: "a x 1.5;" and "b x 2" on two lines give six tokens.
        for (char c : *text) {
            if (c == ' ' || c == ';' || c == '\n') {
                if (!cur.empty()) tokens.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (!cur.empty()) tokens.push_back(cur);
    }
    if (OMis_null_obj(group)) return 0;
    // Tokens are taken in threes: the path, a middle token that is not read, and the value. An
    // incomplete group at the end is left out, so 7 tokens make two entries.
    for (size_t i = 0; i + 2 < tokens.size(); i += 3) {
        const std::string& path = tokens[i];
        // atof yields 0 for a token that does not start with a number, and that 0 is recorded like
        // any other value.
        const float value = static_cast<float>(std::atof(tokens[i + 2].c_str()));
        const std::string name = KF_param_key_name(path);
        OMobj_id ko = OMfind_subobj(group, OMstr_to_name(name.c_str()), 0);
        if (OMis_null_obj(ko)) {
            ko = OMcreate_obj_from_path(KF_PARAM_TYPE, name.c_str(), group);
            if (OMis_null_obj(ko)) continue;  // reported by the object manager; the others go on
            kt::om::Params(ko).set("path", path);
            // A new key object starts at time 0: with t = 12 and value 3 it gets times 0, 12 and
            // values 3, 3. At t = 0 one key is enough, as a second would repeat the time.
            std::vector<float> keys{0.0f}, vals{value};
            // The parameter holds its value from the start up to the first recorded frame.
            if (t != 0.0f) {
                keys.push_back(t);
                vals.push_back(value);
            }
            set_int(ko, "array_size", keys.size());
            set_floats(ko, "keys_array", keys);
            set_floats(ko, "values_array", vals);
            continue;
        }
        const std::vector<float> keys = floats(ko, "keys_array");
        // A key at or after t blocks this entry but not the following ones. A path listed twice in
        // the text therefore keeps its first value for the frame.
        if (keys.empty() || keys.back() < t) param_append(ko, t, value);
    }
    return 1;
}

int getKey_Subobj(OMobj_id obj, int, int) {
    if (!kt_kf::triggered(obj, "trig_subobj")) return 0;
    const kt::om::Params p(obj);
    const float t = static_cast<float>(p.get<double>("cur_frame", 0.0));
    // The list of child objects lies two references away.
    OMobj_id list = p.find("ChildObj_in");
    // Follows at most two references and stays at the last object reached when a step leads
    // nowhere, so a list that lies nearer is accepted too.
    for (int step = 0; step < 2 && !OMis_null_obj(list); ++step) {
        OMobj_id next = OMnull_obj;
        if (OMget_obj_ref(list, &next, 0) != 1 || OMis_null_obj(next)) break;
        list = next;
    }
    int64_t count = 0;
    if (OMis_null_obj(list) || OMget_num_subobjs_n(list, &count) != 1 || count == 0) return 0;
    std::vector<OMobj_id> existing;
    OMobj_id group = OMnull_obj;
    kt_kf::key_objects(obj, "ChildArrays", &existing, &group);
    if (OMis_null_obj(group)) return 0;
    for (int64_t i = 0; i < count; ++i) {
        OMobj_id el = OMnull_obj;
        if (OMget_array_subobj(list, i, &el, 0) != 1 || OMis_null_obj(el)) continue;
        OMobj_id target = OMnull_obj;
        // An element that refers to another object is replaced by it, so name, transform and path
        // come from the target; an element that is no reference stands for itself.
        if (OMget_obj_ref(el, &target, 0) == 1 && !OMis_null_obj(target)) el = target;
        const char* nm = OMret_obj_name(el);
        // Nine characters are compared, so any name beginning with NOOBJLIST is skipped.
        if (!nm || std::strncmp(nm, "NOOBJLIST", 9) == 0) continue;
        const std::string name = nm;
        const OMobj_id xf = kt::om::Params(el).find("xform");
        const std::vector<float> mat = floats(xf, "mat");
        const std::vector<float> xl = floats(xf, "xlate");
        const std::vector<float> c = floats(xf, "center");
        // A child with an incomplete transform is skipped, because child_append would fill the
        // gaps with zeros and store them as a real key.
        if (mat.size() < 16 || xl.size() < 3 || c.size() < 3) continue;
        OMobj_id ko = OMfind_subobj(group, OMstr_to_name(name.c_str()), 0);
        if (OMis_null_obj(ko)) {
            ko = OMcreate_obj_from_path(KF_CHILD_TYPE, name.c_str(), group);
            if (OMis_null_obj(ko)) continue;
            // The child's own "path" value comes first; the object path is asked for only when
            // that is missing or empty.
            std::string path = kt::om::Params(el).get_string("path").value_or("");
            if (path.empty()) {
                char buf[1024] = "";
                if (const char* full = OMret_obj_path(el, buf, sizeof buf)) path = full;
            }
            kt::om::Params(ko).set("path", path);
            // As with parameters, a new child holds its first recorded transform from time 0 up to
            // t, and gets a single key when t is 0.
            if (t != 0.0f) child_append(ko, 0.0f, mat, xl, c);
            child_append(ko, t, mat, xl, c);
            continue;
        }
        const std::vector<float> keys = floats(ko, "keys_array");
        // The time is checked against this child's own last key, so one child can be passed over
        // while others are recorded.
        if (!keys.empty() && !(t > keys.back())) continue;
        std::printf("  xform=%zu,xlate=%zu,center=%zu\n", floats(ko, "xform_array").size(),
                    floats(ko, "xlate_array").size(), floats(ko, "center_array").size());
        child_append(ko, t, mat, xl, c);
    }
    return 1;
}

int complete_keyframe(OMobj_id obj, int, int) {
    if (!kt_kf::triggered(obj, "trig")) return 0;
    const float t = static_cast<float>(kt::om::Params(obj).get<double>("cur_frame", 0.0));
    std::vector<float> keys = floats(obj, "keys_array");
    std::vector<float> mats = floats(obj, "keys_xform_array");
    std::vector<float> xls = floats(obj, "keys_xlate_array");
    const size_t n = keys.size();
    // Short arrays are refused here rather than padded: 3 keys need 48 matrix floats and 9
    // translation floats. The test stands before the first write, so a refused call changes
    // neither the module's keys nor the key objects.
    if (n < 2 || !(t > keys.back()) || mats.size() < 16 * n || xls.size() < 3 * n) return 0;
    // The result is not used, so the module's own keys are closed even when the groups cannot be
    // read.
    complete_sub_keys(obj, t);
    // The last key repeats the first: the motion ends where it began.
    const bool ok = store_with_xform_key(obj, keys, mats, xls, t, slice(mats, 0, 16), slice(xls, 0, 3));
    return ok ? 1 : 0;
}

int delete_frame(OMobj_id obj, int, int) {
    if (!kt_kf::triggered(obj, "trig")) return 0;
    const kt::om::Params p(obj);
    const int k = p.get<int>("select_frame_id", 0);
    std::vector<float> keys = floats(obj, "keys_array");
    std::vector<float> mats = floats(obj, "keys_xform_array");
    std::vector<float> xls = floats(obj, "keys_xlate_array");
    const size_t n = keys.size();
    // The module keeps at least one key: a lone key is not deleted.
    if (n < 2) return 0;
    if (k < 0 || static_cast<size_t>(k) >= n) {
        ERRverror("delete_frame", 2, "there is no key %d: the keys are 0 to %zu", k, n - 1);
        return 0;
    }
    // This has to come before the drops below: afterwards keys[k] would be the time of the next
    // key, or lie past the end.
    delete_sub_keys(obj, keys[static_cast<size_t>(k)]);
    drop_key(keys, static_cast<size_t>(k), 1);
    drop_key(mats, static_cast<size_t>(k), 16);
    drop_key(xls, static_cast<size_t>(k), 3);
    // The selection moves to the key before the deleted one and stays within the keys left: of 3
    // keys, deleting key 2 selects key 1, and deleting key 0 keeps 0.
    p.set("select_frame_id", k > 0 ? k - 1 : 0);
    return store_xform_keys(obj, keys, mats, xls) ? 1 : 0;
}

int clear_subArray(OMobj_id obj, int, int) {
    if (!kt_kf::triggered(obj, "trig")) return 0;
    for (const char* g : {"ParamArrays", "ChildArrays"}) {
        std::vector<OMobj_id> subs;
        OMobj_id gid = OMnull_obj;
        if (!kt_kf::key_objects(obj, g, &subs, &gid)) continue;
        // Each deletion changes what stands first, so element 0 is fetched anew every round; subs
        // only supplies the number of rounds.
        for (size_t i = 0; i < subs.size(); ++i) {
            OMobj_id first = OMnull_obj;
            if (OMget_array_subobj(gid, 0, &first, 0) != 1) break;
            OMdel_subobj(gid, first);
        }
    }
    // Both groups are read again to see what is left. Remaining parameter objects trigger the
    // message; the child count is printed with it but does not trigger it.
    std::vector<OMobj_id> children, params;
    kt_kf::key_objects(obj, "ChildArrays", &children, nullptr);
    kt_kf::key_objects(obj, "ParamArrays", &params, nullptr);
    if (!params.empty())
        std::printf("del_subobjs ERROR! child=%zu, viz=%zu\n", children.size(), params.size());
    return 1;
}

int edit_time_ctl(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const double delta = p.get<double>("frame_delta", 0.0);
    const std::vector<float> keys = floats(obj, "keys_array");
    double cur = 0.0, next = 0.0;
    // The times follow from the last key: a key at 40 and a delta of 5 give 40 and 45. Without
    // keys both are 0, whatever the delta.
    if (!keys.empty()) {
        cur = keys.back();
        next = cur + delta;
    }
    p.set("cur_frame_time", cur);
    p.set("next_frame_time", next);
    return 1;
}
