#pragma once
// Which navigations the embedded browser may perform: the program's own
// always; after a document has completed, exactly one more (the link the
// user clicks); anything else before the next completed document (scripted
// redirects, a second click while loading) is refused. Frames inside a
// page never navigate on their own: the program, not the page, decides
// what is fetched.
namespace tw {

class NavigationGate {
public:
    // The program is about to navigate.
    void allowNext() { AllowNextNavigation = true; }
    // A navigation asks to proceed; true lets it.
    bool pass(bool mainFrame)
    {
        if (!mainFrame || !AllowNextNavigation)
            return false;
        AllowNextNavigation = false;
        return true;
    }
    void documentComplete() { AllowNextNavigation = true; }

    bool AllowNextNavigation = true;
};

}  // namespace tw
