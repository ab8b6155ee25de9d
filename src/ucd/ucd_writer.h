// The UCD file writer object "Keltrova.KTWriteUCDCore": the fields of its "in" array go to one
// UCD file, ASCII or binary. The binding class is written here by hand in the pattern of the
// generated ones (src/params), because its method lives in this library; its nested field
// classes and arrays are the generated ones.
#pragma once

#include "src/params/object_types.h"

class Keltrova_KTWriteUCDCore : public virtual OMXgroup {
  public:
    Keltrova_KTWriteUCDCore(OMobj_id omx_id, const char* omx_name, int omx_mode, OMXobj* omx_parent,
                            const char* omx_type_path);
    ~Keltrova_KTWriteUCDCore() override;
    void* class_cast(const char* name) override;
    // Writes the file; 1 in every case, the outcome is in "err" and "err_str".
    virtual int KTWriteUCDUpdate(int event_mask, int seq);

    OMXstr filename;
    Keltrova_KTWriteUCDCore_in_array in;
    OMXstr top_name;
    OMXint nobjs;
    OMXint binary;
    OMXint err;
    OMXstr err_str;
};

OMXgroup* Keltrova_KTWriteUCDCore__inst(OMobj_id id);
void Keltrova_KTWriteUCDCore__free(OMXgroup* group);
int Keltrova_KTWriteUCDCore__KTWriteUCDUpdate__stub(OMXgroup* group, int event_mask, int seq);
