/*
 * Builds a screen of controls from a parts layout read by ReadPartsLayout. It first sets an
 * optional background image on the scene, then creates one button or toggle per layout entry. Each
 * control is added to the container and recorded with its entry's width, height and c value. Any
 * failure undoes what was built so far: it removes the controls from the set, deletes the
 * background and returns a code. An exception does the same and returns -1.
 */
#include "controls/parts_file_b.h"

#include "controls/button_control.h"
#include "controls/control_container.h"
#include "controls/control_set.h"
#include "controls/toggle_button.h"
#include "display/screen.h"
#include "drawing/scene.h"

void CPartsFileB::Clear()
{
    m_background = nullptr;
    m_controls.clear();
    m_records.clear();
}

int CPartsFileB::Load(CControlSet* set, CControlContainer* container, const char* name, int firstId,
                      int factoryArgument, bool paletteVariant, CScreen* screen)
{
    if (!set || !container || !name)
        return 1;
    Clear();
    std::string folder;
    PartsLayout layout;
    if (const int code = ReadPartsLayout(name, EPartsReader::B, &layout, &folder))
        return code;

    CScene* scene = set->GetScene();
    // undo may run when only part of the work is done. It uses screen only when a background
    // exists, and a background is created only after screen is checked.
    auto undo = [this, set, screen, scene](int code) {
        for (CControl* control : m_controls)
            set->RemoveControl(control);
        if (m_background) {
            if (scene)
                scene->SetBackgroundImage(nullptr, 0, 0, true);
            CSurface* surface = m_background;
            screen->DeleteSurfaceAndClear(&surface);
        }
        Clear();
        return code;
    };
    // The palette variant selects style 0 and color 0xFF00, the other variant style 2 and color
    // -1. This choice applies to every control and also picks the image loader.
    const int style = paletteVariant ? 0 : 2;
    const int color = paletteVariant ? 0xFF00 : -1;
    try {
        std::string path;
        if (!layout.background.empty()) {
            // Without a scene the background could be shown nowhere.
            if (!screen || !scene)
                return undo(5);
            const int result = !PartsPath(folder, layout.background, &path) ? 4
                               : paletteVariant
                                   ? screen->CreateImageFromFileWithPalette(&m_background, path.c_str(), nullptr, 0, 0)
                                   : screen->CreateImageFromFile(&m_background, path.c_str(), nullptr, 0, 0);
            if (result != 0)
                return undo(4);
            scene->SetBackgroundImage(m_background, 0, 0, true);
        }
        m_controls.reserve(layout.parts.size());
        m_records.reserve(layout.parts.size());
        CToggleButton* runLeader = nullptr;
        int runKind = -1;
        // The first id is a script's word: the ids count up in 64 bits and stop at the int range.
        int64_t id = firstId;
        for (const PartsEntry& e : layout.parts) {
            if (!PartsPath(folder, e.name, &path))
                return undo(e.head >= 1 && e.head <= 9 ? 6 : 12);
            CControl* control = nullptr;
            int failure = 0;
            switch (e.head) {
            case 1:
            case 2:
            case 3: {
                CButtonControl* button = nullptr;
                const bool isThree = e.head == 3;
                // Kind 3 passes c == 3 and false, while kinds 1 and 2 pass c == 4 and true. Their
                // failure codes are 7 and 6.
                if (set->AddButtonControlB(&button, e.x, e.y, path.c_str(), e.c == (isThree ? 3 : 4), !isThree,
                                           style, e.byte5, color, -1, factoryArgument) != 0)
                    failure = isThree ? 7 : 6;
                else
                    button->SetRectangularHit(e.byte6);
                control = button;
                runKind = -1;
                break;
            }
            case 4:
            case 5:
            case 6:
            case 7:
            case 8:
            case 9: {
                // These tables are indexed by kind; entries 0 to 3 are never read.
                static const int kModes[10] = {0, 0, 0, 0, 0, 1, 2, 3, 2, 3};
                static const int kFlags[10] = {0, 0, 0, 0, 8, 8, 6, 5, 6, 5};
                static const int kFailures[10] = {0, 0, 0, 0, 8, 9, 10, 11, 10, 11};
                const bool grouped = e.head >= 6;
                // Kinds 6 to 9 form runs. Consecutive entries of the same kind join the run's
                // first toggle as their leader, and a different grouped kind starts a new run. A
                // button or a kind 4 or 5 toggle ends the run.
                CToggleButton* leader = grouped && runKind == e.head ? runLeader : nullptr;
                CToggleButton* toggle = nullptr;
                if (set->AddControlType1(&toggle, e.x, e.y, path.c_str(), kModes[e.head], e.c == kFlags[e.head], leader,
                                         style, e.byte5, color, -1, factoryArgument) != 0) {
                    failure = kFailures[e.head];
                } else {
                    toggle->SetRectangularHit(e.byte6);
                    if (grouped && !leader) {
                        runLeader = toggle;
                        runKind = e.head;
                    } else if (!grouped) {
                        runKind = -1;
                    }
                }
                control = toggle;
                break;
            }
            default:
                return undo(12);
            }
            if (failure)
                return undo(failure);
            m_controls.push_back(control);
            m_records.push_back(PartRecord{e.width, e.height, e.c});
            container->AddControl(control, -1);
            // User values count up from firstId only when firstId is not negative.
            if (firstId >= 0)
                control->SetUserValue(ClampToInt32(id++));
        }
    } catch (...) {
        return undo(-1);
    }
    return 0;
}
