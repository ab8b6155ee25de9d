// The colour-map point editor: mouse events on a small view pick, move, insert and delete the
// points of a colour map drawn as a 2-D point mesh (the field "input" of the graphics object
// "point_object"). Between events the module keeps a point buffer in its pointer value
// "point_buffer".
//
// What the editor needs of the scene (the view, camera and object records, the matrix from the
// object's coordinates to device coordinates, pixel conversions in the camera's window, the pick,
// and the highlight square) goes through PEscene, which the scene core provides; everything else,
// the edits of the point list and their constraints, lives here. Main thread only.
#pragma once

#include <cstdint>

#include "platform/om/om.h"

// The parts of the pick the editor uses.
struct PEpick {
    float point[3] = {0, 0, 0};  // the picked point, in the object's coordinates
    int64_t cell = 0;            // the picked cell's index in its cell set
    OMobj_id field = OMnull_obj;
    OMobj_id cell_set = OMnull_obj;
};

struct PEpoint_buffer {
    void* view = nullptr;    // the scene's records of the view, its camera and the object
    void* camera = nullptr;
    void* object = nullptr;
    OMobj_id input = OMnull_obj;  // the edited field
    int draw_mode = 0;
    float highlight_color[3] = {0, 0, 0};
    int line_width = 0;
    int npicked = 0;
    PEpick pick;
    int cell_type = 0;           // of the picked cell set: 1 point cells
    float matrix[16] = {};       // object coordinates to normalised device coordinates
    float inverse[16] = {};
    int64_t current_index = -1;  // of the current point's x in the coordinates (2 per point)
    int16_t screen[2] = {0, 0};  // the current pixel position
    float x = 0, y = 0;          // the current position in the object's coordinates
    float valid_region[4] = {0, 0, 0, 0};
    int no_x_overlap = 0, no_y_overlap = 0, translation = 0;
    int fixed_x_first_point = 0, fixed_x_last_point = 0;
    int highlight_drawn = 0;     // an exclusive-or highlight is on the screen
    int16_t saved_screen[2] = {0, 0};
    // A press was seen and its release not yet: drags and releases without one are ignored.
    int pressed = 0;
};

// Every field zero, then no current point and no highlight drawn.
void PEreset_buffer(PEpoint_buffer* b);

// What the editor asks of the scene. A scene fills and uses the buffer's view, camera, object,
// matrix and pick fields.
class PEscene {
  public:
    virtual ~PEscene() = default;
    // The records of the view, camera and object (the ids are the module's references to them),
    // the matrix from the object's coordinates to device coordinates (its own transform
    // included), and the pick: npicked (0: nothing picked), pick and cell_type. False after a
    // report; a failed pick step ends its report with "Error getting pick info data structure".
    virtual bool get_point_data(OMobj_id view, OMobj_id camera, OMobj_id object, PEpoint_buffer* b) = 0;
    // Pixels of the camera's window to the object's coordinates through the buffer's inverse.
    virtual void screen_to_world(const PEpoint_buffer& b, int n, const int16_t* screen, float* xy) = 0;
    // Device coordinates to pixels of the camera's window.
    virtual void ndc_to_pixels(const PEpoint_buffer& b, int n, const float* ndc, int16_t* screen) = 0;
    // Draw mode 0 refreshes the view before the highlight is drawn.
    virtual void refresh_view(PEpoint_buffer& b) = 0;
    // Around the squares: the render state is pushed and set to the highlight's colour, line
    // width, drawable and draw mode, then popped.
    virtual void begin_highlight(PEpoint_buffer& b) = 0;
    virtual void draw_polygon(PEpoint_buffer& b, int n, const int16_t* points) = 0;
    virtual void end_highlight(PEpoint_buffer& b) = 0;
};

// The scene the editors use (null: none yet; the editor then reports and does nothing).
void PEset_scene(PEscene* scene);
PEscene* PEget_scene();
// The scene core's views, cameras and graphics objects as the editor's scene (KTcmap_register
// sets it). Each call starts it afresh: a missing device-context drawing is told once again.
PEscene* PEgd_scene();

// Refreshes the buffer of the module's "point_buffer" from the scene: 1 with *out, 0 after a
// report.
int PEget_point_data(OMobj_id point_buffer, OMobj_id view, OMobj_id camera, OMobj_id point_object,
                     PEpoint_buffer** out);
// At most two points (x, y pairs, the object's coordinates) to pixels.
void PEworld_to_screen(int count, const float* xy, int16_t* screen, PEpoint_buffer* b);
