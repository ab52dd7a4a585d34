#pragma once
// What the output-folder box reports: a dropped file or folder, or a typed
// path. Called on the user-interface thread.
#include <string>

namespace tarvell::mfc {

class CDropFilesCallback {
public:
    virtual ~CDropFilesCallback() = default;
    virtual void OnFileDropped(int cookie, const wchar_t* path) = 0;
    virtual void OnPathEntered(int cookie, const wchar_t* text) = 0;
};

} // namespace tarvell::mfc
