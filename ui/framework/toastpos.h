#pragma once

// Position flags of a toast. Toasts of one parent whose flags are equal
// stack together; other flag values stack independently.
namespace ToastPos {
enum Flag : int
{
    Append = 0x01,  // to the end of the parent's list, else to the front
    Bottom = 0x02,  // grows upwards from the bottom edge, else down from the top
    Right = 0x08,   // right-aligned; wins over HCenter
    HCenter = 0x10, // centred; with neither, left-aligned
    TopCenter = Append | HCenter,
    BottomRight = Bottom | Right,
};
}
