// Hierarchical connection: a module offers an object under a list of names, climbs the object
// hierarchy for the first candidate whose "accept" patterns match the offer, and links its
// offer object and the candidate's accept object (either way round, or into an ordered list);
// de-instancing takes the link away. And the instancer, which instances a group or not by a
// value.
#pragma once

#include <string>
#include <vector>

#include "platform/om/om.h"

int GMODhconnect_inst(OMobj_id obj, int mask, int seq);
int GMODinstancer(OMobj_id obj, int mask, int seq);

// A list text parsed into at most `max` tokens → 1, or -1 after reporting unbalanced
// parentheses (the list is then empty).
int GMODhconn_parse_list(const char* text, std::vector<std::string>* tokens, int max = 10);
// Pattern token against offer token → 0 no match, 1 match, 2 excluded.
int GMODhconn_match_token(const std::string& pattern, const std::string& offer);
// Pattern list against offer list → 1 when they match.
int GMODhconn_match_lists(const char* patterns, const char* offers);

enum class HconnVerdict { kNo, kAccept, kStop };
HconnVerdict GMODhconn_try_acceptor(OMobj_id candidate, OMobj_id module, const char* offer);
// The search from `start` (climbing to the ancestors when `climb`) → the acceptor, or the null
// object; *stopped when a "<stop>" ended it.
OMobj_id GMODhconn_find_acceptor(OMobj_id module, OMobj_id start, const char* offer, bool climb,
                                 bool* stopped);
