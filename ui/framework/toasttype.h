#pragma once

// The kind of a toast; it only chooses the look.
namespace ToastType {
enum Type : int
{
    Normal = 0,
    Success = 1,
    Error = 2, // also refusals and warnings
};
}
