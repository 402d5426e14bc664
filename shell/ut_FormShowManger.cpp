/*
 * Keeps the open screens in order of registration and hands out their ids. A closing screen leaves
 * through DeleteForm, and what remains is deleted by FreeAllForms, which the destructor runs too.
 * The windows are held by guarded pointers, so one deleted elsewhere reads as null.
 */
#include "shell/ut_FormShowManger.h"

#include <QMetaObject>

#include <algorithm>

#include "core/ut_Text.h"
#include "shell/ut_QtText.h"

namespace mercaro {

std::u16string FormClassNameOf(const QObject& Form) {
    // "mercaro::TfrmSearchEmail" gives "TfrmSearchEmail". A class without Q_OBJECT reports the
    // name of its nearest base that has it.
    const QString name = QString::fromLatin1(Form.metaObject()->className());
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
    return FromQString(colons < 0 ? name : name.mid(colons + 2));
}

TFormShowManger::~TFormShowManger() {
    FreeAllForms();
}

int32_t TFormShowManger::AddForm(QWidget* mForm, std::u16string_view mFormClassName,
                                 std::u16string_view mFormBaseClassName, int32_t mFormBaseClassType,
                                 bool mAllowRepeat) {
    if (mForm == nullptr) {
        return 0;
    }
    if (!mAllowRepeat) {
        const auto held = std::find_if(
            FormRecordList.begin(), FormRecordList.end(),
            [&](const RFormRecord& record) { return record.mFormClassName == mFormClassName; });
        if (held != FormRecordList.end()) {
            // The id is copied before the close, whose handling may change the list and leave the
            // iterator invalid.
            const int32_t id = held->mFormId;
            mForm->close();
            return id;
        }
    }
    // Counting up before use makes the first id 1 and keeps 0 free for a null window.
    ++MaxFormId;
    FormRecordList.push_back({MaxFormId, mForm, std::u16string(mFormClassName),
                              std::u16string(mFormBaseClassName), mFormBaseClassType,
                              mAllowRepeat});
    return MaxFormId;
}

int32_t TFormShowManger::DeleteForm(int32_t mFormId) {
    const auto entry =
        std::find_if(FormRecordList.begin(), FormRecordList.end(),
                     [&](const RFormRecord& record) { return record.mFormId == mFormId; });
    if (entry != FormRecordList.end()) {
        FormRecordList.erase(entry);
    }
    return 1;
}

QWidget* TFormShowManger::GetShowModelFormByFormId(int32_t mFormId) const {
    for (const RFormRecord& record : FormRecordList) {
        if (record.mFormId == mFormId) {
            return record.mForm.data();
        }
    }
    return nullptr;
}

QWidget* TFormShowManger::GetShowModelFormByFormClassName(
    std::u16string_view mFormClassName) const {
    for (const RFormRecord& record : FormRecordList) {
        if (SameTextAscii(record.mFormClassName, mFormClassName)) {
            return record.mForm.data();
        }
    }
    return nullptr;
}

void TFormShowManger::FreeAllForms() {
    while (!FormRecordList.empty()) {
        // The entry leaves the list before its window is deleted, so code run by the destruction
        // finds no half-dead screen there. A window already gone gives a null pointer, which
        // delete ignores.
        QPointer<QWidget> form = std::move(FormRecordList.front().mForm);
        FormRecordList.erase(FormRecordList.begin());
        delete form.data();
    }
}

}  // namespace mercaro
