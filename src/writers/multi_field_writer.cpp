#include "src/writers/multi_field_writer.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/om/object_state.h"
#include "platform/om/params.h"

namespace {

// The fields still to be written, in order, and the base name they were chosen with.
struct MultiFieldJob {
    std::string base;
    std::vector<int64_t> chosen;
    size_t next = 0;
};

kt::om::ObjectState<MultiFieldJob> multi_field_job(OMobj_id obj) {
    return kt::om::ObjectState<MultiFieldJob>(obj, "local_ptr");
}

// Sets the next field's index and file name, and comes back once what depends on them has run;
// after the last, sets "update".
int next_field(OMobj_id obj) {
    const kt::om::ObjectState<MultiFieldJob> state = multi_field_job(obj);
    MultiFieldJob* job = state.get();
    if (!job) return 0;
    const kt::om::Params p(obj);
    if (job->next >= job->chosen.size()) {
        state.reset();
        p.set("update", 1);
        return 1;
    }
    const int64_t k = job->chosen[job->next++];
    OMpush_ctx(obj, 2, 0, 0);
    p.set("index", static_cast<int>(k));
    OMpop_ctx(obj);
    OMpush_ctx(obj, 2, 0, 0);
    p.set("output_filename", KTmulti_field_file_name(job->base, k, job->chosen.size() > 1));
    OMpop_ctx(obj);
    OMrun_when_settled(obj, next_field);
    return 1;
}

}  // namespace

std::string KTmulti_field_file_name(const std::string& base, int64_t index, bool several) {
    if (!several) return base;
    char number[32];
    std::snprintf(number, sizeof number, "%04lld", static_cast<long long>(index + 1));
    // The number belongs to the file's own name: a "." in a folder's name is no extension.
    const size_t slash = base.find_last_of('/');
    const size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return base + number;
    return base.substr(0, dot) + number + base.substr(dot);
}

int KTmulti_field_writer_update(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const std::optional<std::string> base = p.get_string("filename");
    if (!base) return 1;
    // A round still under way is finished first: its fields keep the name they were chosen with.
    if (multi_field_job(obj).get()) return 1;
    const int64_t n = p.array_size("in");
    const ArrBlock<const int> visible = p.get_array<int>("visible");
    auto job = std::make_unique<MultiFieldJob>();
    job->base = *base;
    for (int64_t k = 0; k < visible.size(); ++k)
        if (visible[k] == 1 && k < n) job->chosen.push_back(k);
    if (job->chosen.empty()) {
        p.set("update", 1);
        return 1;
    }
    if (!multi_field_job(obj).reset(std::move(job))) return 1;
    next_field(obj);
    return 1;
}

int KTmulti_field_writer_delete(OMobj_id obj, int, int) {
    multi_field_job(obj).reset();
    return 1;
}
