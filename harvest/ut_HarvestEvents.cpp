#include "harvest/ut_HarvestEvents.h"

#include <utility>

namespace mercaro {

namespace {

template <class... T>
struct TOverloaded : T... {
    using T::operator()...;
};
template <class... T>
TOverloaded(T...) -> TOverloaded<T...>;

}  // namespace

TMessage HarvestMessage(THarvestEvent Event) {
    return std::visit(
        TOverloaded{
            [](RHarvestRowState& State) {
                return MakeMessage(WM_EMAIL_GRID_CELL, std::move(State));
            },
            [](RHarvestPage& Page) { return MakeMessage(WM_EMAIL_GRID_CELL, std::move(Page)); },
            [](RHarvestAddress& Address) {
                return MakeMessage(WM_EMAIL_COUNT, std::move(Address));
            },
            [](RHarvestRowsHandled& Handled) {
                return TMessage(WM_EMAIL_CUSTOMER_COUNT, 0, Handled.Count);
            },
            [](RHarvestFinished&) { return TMessage(WM_EMAIL_FINISHED); },
        },
        Event);
}

std::optional<THarvestEvent> TakeHarvestEvent(TMessage& Msg) {
    switch (Msg.Msg) {
        case WM_EMAIL_GRID_CELL:
            if (auto state = Msg.TakePayload<RHarvestRowState>()) {
                return std::move(*state);
            }
            if (auto page = Msg.TakePayload<RHarvestPage>()) {
                return std::move(*page);
            }
            return std::nullopt;
        case WM_EMAIL_COUNT:
            if (auto address = Msg.TakePayload<RHarvestAddress>()) {
                return std::move(*address);
            }
            return std::nullopt;
        case WM_EMAIL_CUSTOMER_COUNT:
            return RHarvestRowsHandled{static_cast<int32_t>(Msg.LParam)};
        case WM_EMAIL_FINISHED:
            return RHarvestFinished{};
        default:
            return std::nullopt;
    }
}

}  // namespace mercaro
