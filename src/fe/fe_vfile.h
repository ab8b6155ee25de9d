// The front-end application file: a "//" header naming the data, its data-type code and the
// active mappers, then V text that restores the parameters of the front-end network's reader,
// mappers and viewers (Keltrova.FEKTvfile).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/om/om.h"

struct FEKTVfileHeader {
    int found = 0;
    float version = 0;
    int ndata = 0;
    std::string date;
    std::vector<std::string> data_names;  // an entry the line lacked stays empty
    int bit_field = 0;
    int nmethods = 0;
    std::vector<int> methods;  // an entry the line lacked stays -1
    int first_method = -1;
    int nactives = 0;
    std::vector<std::string> actives;
    std::string comment;
};

int FEKTVfileInstFunc(OMobj_id obj, int mask, int seq);
int FEKTVfileDeinstFunc(OMobj_id obj, int mask, int seq);
int FEKTVfileSaveUpdateFunc(OMobj_id obj, int mask, int seq);
int FEKTVfileLoadUpdateFunc(OMobj_id obj, int mask, int seq);

// Reads the header lines of an open text file into the record → 1.
int FEKTVfileReadHeader(FILE* fp, FEKTVfileHeader* header);
