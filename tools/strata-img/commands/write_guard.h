// Runs a change of an image so that what the library left is saved whether the change worked
// or not: a failed command leaves the image as the library left it. What the change confirms
// (Say) is told only once the image file holds it: a failed last write or sync of the image
// tells nothing stored.
#pragma once

#include <iostream>

#include "commands/command_table.h"
#include "medium/device_session.h"

namespace strata_img {

template <typename Change>
void ChangeImage(Session &session, Change change) {
    HeldConfirmations held;
    try {
        change();
    } catch (...) {
        try {
            session.Save();
            held.Tell();
        } catch (const std::exception &e) {
            std::cerr << "strata-img: " << e.what() << "\n";
        }
        throw;
    }
    session.Save();
    held.Tell();
}

}  // namespace strata_img
