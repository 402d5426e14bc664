// The registry of the screens shown in the main window: each gets an id that is never
// reused, and a screen class registered without repeats has at most one screen.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mercaro {

struct RFormRecord {
    int32_t mFormId = 0;
    // Not owned by the record; the registry frees it when the registry goes.
    QPointer<QWidget> mForm;
    std::u16string mFormClassName;
    std::u16string mFormBaseClassName;
    int32_t mFormBaseClassType = 0;
    bool mAllowRepeat = false;
};

// The class name a screen registers under: its own class name without the namespace.
std::u16string FormClassNameOf(const QObject& Form);

class TFormShowManger {
public:
    TFormShowManger() = default;
    // Frees every registered window, oldest first.
    virtual ~TFormShowManger();
    TFormShowManger(const TFormShowManger&) = delete;
    TFormShowManger& operator=(const TFormShowManger&) = delete;

    // The new id; or, when repeats are not allowed and a screen of that class (exact letter
    // case) is registered, closes mForm and returns the registered screen's id; 0 for none.
    int32_t AddForm(QWidget* mForm, std::u16string_view mFormClassName,
                    std::u16string_view mFormBaseClassName, int32_t mFormBaseClassType,
                    bool mAllowRepeat);
    // Removes the entry without freeing its window. 1, also for an id no entry has.
    int32_t DeleteForm(int32_t mFormId);
    [[nodiscard]] QWidget* GetShowModelFormByFormId(int32_t mFormId) const;
    // Class names compared without regard to ASCII letter case.
    [[nodiscard]] QWidget* GetShowModelFormByFormClassName(
        std::u16string_view mFormClassName) const;

    // Frees every registered window and empties the list, oldest first. The windows' own
    // destruction runs; their close handling does not.
    void FreeAllForms();

    int32_t MaxFormId = 0;
    std::vector<RFormRecord> FormRecordList;
};

}  // namespace mercaro
