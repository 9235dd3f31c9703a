// Runs a change of an image so that what the library left is saved whether the change worked
// or not: a failed command leaves the image as the library left it.
#pragma once

#include <iostream>

#include "device_session.h"

namespace strata_img {

template <typename Change>
void ChangeImage(Session &session, Change change) {
    try {
        change();
    } catch (...) {
        try {
            session.Save();
        } catch (const std::exception &e) {
            std::cerr << "strata-img: " << e.what() << "\n";
        }
        throw;
    }
    session.Save();
}

}  // namespace strata_img
