// The pipeline document: the front end's reader, filter, mapper and viewer modules with the
// values of their marked parameters, as the XML text the server is sent
// (Keltrova.FEKTexport_xml, FEKTcheck_xml_mappers, FEKTwrite_xml).
#pragma once

#include <string>

#include "platform/om/om.h"

int FEKTExportXMLInstFunc(OMobj_id obj, int mask, int seq);
int FEKTExportXMLUpdateFunc(OMobj_id obj, int mask, int seq);
int FEKTExportXMLDeinstFunc(OMobj_id obj, int mask, int seq);
int FEKTCheckXMLMappersInstFunc(OMobj_id obj, int mask, int seq);
int FEKTCheckXMLMappersUpdateFunc(OMobj_id obj, int mask, int seq);
int FEKTCheckXMLMappersDeinstFunc(OMobj_id obj, int mask, int seq);
int FEKTWriteXMLUpdateFunc(OMobj_id obj, int mask, int seq);

// The working buffer of the export object grown, in steps of 32768 bytes, until it has room for
// reserve bytes more than it holds → its capacity, 0 when it cannot grow.
int64_t FEKTXMLReserve(OMobj_id exporter, int64_t reserve);
// Appends the parameter lines of the parent's marked sub-objects at the depth → 1, 0 when the
// parent's sub-objects cannot be read or the buffer cannot grow.
int FEKTXMLWriteValues(OMobj_id exporter, OMobj_id parent, int mask, int seq, int depth,
                       int incremental);
// The end of the reference chain from obj, at most limit links away (the export asks for 5;
// depth is the links already followed).
void FEKTFollowRef(OMobj_id obj, OMobj_id* result, int depth, int limit);

// Text as an XML value or attribute: & < > " as their entities.
std::string FEKTxml_escape(const std::string& text);
