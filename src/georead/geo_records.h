// The reader records of the geometry and polygon data types, and the one call that
// plugs them into the reader dispatch. Each record getter returns the address of its data
// type's static, never-changing record; a record whose reader is not built yet has no update
// and is left out of the dispatch, so that such a file is told as unreadable instead of being
// "read" into nothing.
#pragma once

struct KTreader_desc;

const KTreader_desc* KTreader_desc_geom();      // type code 1
const KTreader_desc* KTreader_desc_kvgeo();     // 3
const KTreader_desc* KTreader_desc_lwo();       // 50
const KTreader_desc* KTreader_desc_kgf();       // 51
const KTreader_desc* KTreader_desc_dxf();       // 52
const KTreader_desc* KTreader_desc_polygon();   // 53
const KTreader_desc* KTreader_desc_triangle();  // 54

// Plugs every record of the table that has an update into the reader dispatch, and the module
// readers into the named methods → 1.
int KTgeoread_register();
