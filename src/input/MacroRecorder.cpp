/*
 * Keeps a macro's event rows and the selection, and turns captured key and mouse hook events into
 * rows. OnKeyEvent and OnMouseEvent filter each event through Accepts, a per-mode repeat memory
 * and the table lookups. They then hand one MacroEvent to Place, which adds a row and sets delays
 * and selection, or to Replace, which rewrites the selected row. Delays come from MeasureDelay
 * under the timing rule. The by-hand inserts, moves and deletes work on the same rows_ and
 * selected_, and each of them leaves selected_ empty or in range.
 */
#include "input/MacroRecorder.h"

#include <algorithm>
#include <chrono>

namespace q417 {

namespace {

// The mouse messages and pointer moves a macro row can hold: param1 is "Button", param2 is "Type"
// with bit 7 set for "down". Rows 6-7 are the second extra button (forward), 8-9 the first (back).
struct MouseRow {
    uint32_t message;
    uint8_t param1;
    uint8_t param2;
    std::string_view nameKey;
};

// Order matters: ButtonRow indexes rows 6-9 by position and searches only rows 0-5, and
// MouseEventNameKey splits buttons (0-9) from moves (10-13). In a move row, param2 carries the
// move type, with the down bit marking left or up.
constexpr std::array<MouseRow, 14> kMouseRows{{
    {kMsgLeftDown, 0x01, 0x81, "mouse_key_left"},
    {kMsgLeftUp, 0x01, 0x01, "mouse_key_left"},
    {kMsgRightDown, 0x02, 0x81, "mouse_key_right"},
    {kMsgRightUp, 0x02, 0x01, "mouse_key_right"},
    {kMsgMiddleDown, 0x04, 0x81, "mouse_key_middle"},
    {kMsgMiddleUp, 0x04, 0x01, "mouse_key_middle"},
    {kMsgExtraDown, 0x10, 0x81, "mouse_key_forward"},
    {kMsgExtraUp, 0x10, 0x01, "mouse_key_forward"},
    {kMsgExtraDown, 0x08, 0x81, "mouse_key_back"},
    {kMsgExtraUp, 0x08, 0x01, "mouse_key_back"},
    {kMsgMouseMove, 0, 0x84, "mouse_move_to_left_text"},
    {kMsgMouseMove, 0, 0x04, "mouse_move_to_right_text"},
    {kMsgMouseMove, 0, 0x85, "mouse_move_to_up_text"},
    {kMsgMouseMove, 0, 0x05, "mouse_move_to_down_text"},
}};

// The type a key-code row must have for a key event to take its name in View.
constexpr uint8_t kKeyCodeType = 0x20;
// The key-code table's first 8 rows are the modifiers; key rows come after them.
constexpr std::size_t kModifierRows = 8;
// The move distance is held in the event's 8-bit button byte.
constexpr uint8_t kMaxMoveDistance = 255;

// The button row of a message; extra buttons pick forward (variant 0) or back (variant 1).
const MouseRow* ButtonRow(uint32_t message, int extraVariant) {
    if (message == kMsgExtraDown || message == kMsgExtraUp) {
        if (extraVariant != 0 && extraVariant != 1) {
            return nullptr;
        }
        // Down picks row 6 and up row 7, each moved by two for back. For example, the extra up
        // with variant 1 gives row 9, back up.
        std::size_t row = (message == kMsgExtraDown ? 6 : 7) + 2 * std::size_t(extraVariant);
        return &kMouseRows[row];
    }
    // Only the three standard buttons' rows are searched, so a move message or any other message
    // yields null.
    for (std::size_t i = 0; i < 6; ++i) {
        if (kMouseRows[i].message == message) {
            return &kMouseRows[i];
        }
    }
    return nullptr;
}

MacroEvent EventOf(const MouseRow& row) {
    MacroEvent e;
    e.button = row.param1;
    // The down bit is split off the type: param1 0x01 with param2 0x81 gives button 1, type 0x01,
    // down.
    e.type = static_cast<uint8_t>(row.param2 & ~kEventDownBit);
    e.down = (row.param2 & kEventDownBit) != 0;
    return e;
}

int32_t LoadI32(std::span<const uint8_t> b, std::size_t at) {
    // The bytes are read little-endian: 01 00 00 80 gives 0x80000001, which is negative once cast.
    return static_cast<int32_t>(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 |
                                uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

}  // namespace

std::optional<MouseHookRecord> MouseHookRecordFromBytes(std::span<const uint8_t> bytes) {
    if (bytes.size() < kMouseHookRecordBytes) {
        return std::nullopt;
    }
    // Only x, y and the word at offset 20 are taken; the record's other bytes are ignored.
    MouseHookRecord r;
    r.x = LoadI32(bytes, 0);
    r.y = LoadI32(bytes, 4);
    r.mouseData = static_cast<uint32_t>(LoadI32(bytes, 20));
    return r;
}

std::string_view MouseEventNameKey(const MacroEvent& event) {
    if (event.type == kEventMouseButton) {
        // Buttons are matched on param1 alone; the extra buttons' 0x10 and 0x08 keep forward and
        // back apart.
        for (std::size_t i = 0; i < 10; ++i) {
            if (kMouseRows[i].param1 == event.button) {
                return kMouseRows[i].nameKey;
            }
        }
    } else if (event.type == kEventMoveHorizontal || event.type == kEventMoveVertical) {
        // Rebuilds a move row's param2 from the type and the down flag, the reverse of what
        // EventOf does.
        uint8_t code = static_cast<uint8_t>(event.type | (event.down ? kEventDownBit : 0));
        for (std::size_t i = 10; i < kMouseRows.size(); ++i) {
            if (kMouseRows[i].param2 == code) {
                return kMouseRows[i].nameKey;
            }
        }
    }
    return {};
}

MacroRecorder::MacroRecorder(const Clock& clock, const IMacroKeyTables& keys)
    : clock_(clock), keys_(keys), lastEvent_(clock.Now()) {}

void MacroRecorder::Select(std::optional<std::size_t> index) {
    selected_ = index && *index < rows_.size() ? index : std::nullopt;
}

bool MacroRecorder::LoadEvents(const std::vector<MacroEvent>& events) {
    std::size_t n = std::min(events.size(), kMaxMacroEvents);
    rows_.clear();
    rows_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Loaded rows all have their delay set, so each shows its stored value.
        rows_.push_back(MacroEventRow{events[i], false});
    }
    selected_.reset();
    return n == events.size();
}

std::vector<MacroEvent> MacroRecorder::Events() const {
    std::vector<MacroEvent> events;
    events.reserve(rows_.size());
    for (const MacroEventRow& row : rows_) {
        events.push_back(row.event);
    }
    return events;
}

bool MacroRecorder::SetRowDelay(std::size_t index, std::string_view text) {
    if (index >= rows_.size()) {
        return false;
    }
    // Clearing delayEmpty makes View show the number even when it is 0.
    rows_[index].event.delay = static_cast<uint16_t>(ParseLeadingNumber(text, 0, kMaxEventDelay));
    rows_[index].delayEmpty = false;
    return true;
}

MacroRowView MacroRecorder::View(std::size_t index) const {
    return index < rows_.size() ? View(rows_[index]) : MacroRowView{};
}

MacroRowView MacroRecorder::View(const MacroEventRow& row) const {
    const MacroEvent& e = row.event;
    MacroRowView v;
    if (e.type == kEventMoveHorizontal || e.type == kEventMoveVertical) {
        // For pointer moves the button byte holds the distance, so it is shown as text and no
        // down/up style applies.
        v.actionStyle = "macro_label_text_style";
        v.actionText = std::to_string(e.button);
    } else {
        v.actionStyle = e.down ? "macro_label_down_style" : "macro_label_up_style";
    }
    if (e.type == kEventModifier || e.type == kEventKey) {
        v.whatStyle = "macro_label_keyboard_style";
        // Modifiers search the first 8 code rows by param1, and keys search the rows after them by
        // param2. This is the same split OnKeyEvent uses when it builds the event, and the first
        // matching row gives the name.
        std::size_t from = e.type == kEventKey ? kModifierRows : 0;
        std::size_t to = e.type == kEventKey ? keys_.CodeRowCount()
                                             : std::min(kModifierRows, keys_.CodeRowCount());
        for (std::size_t i = from; i < to; ++i) {
            MacroKeyCodeRow r = keys_.CodeRow(i);
            bool match = e.type == kEventKey
                             ? r.type == kKeyCodeType && r.param1 == 0 && r.param2 == e.button
                             : r.param1 == e.button && r.param2 == 0;
            if (match) {
                v.nameKey = r.nameKey;
                break;
            }
        }
    } else if (e.type >= kEventMouseButton && e.type <= kEventMoveVertical) {
        v.whatStyle = "macro_label_mouse_style";
        v.nameKey = MouseEventNameKey(e);
    }
    v.delayText = row.delayEmpty ? std::string() : std::to_string(e.delay);
    return v;
}

std::optional<std::string> MacroRecorder::ReadConstantDelay(std::string_view editText) {
    constantDelay_ = static_cast<uint16_t>(ParseLeadingNumber(editText, 0, kMaxEventDelay));
    // This is the canonical form of the parsed number. For example, "007" parses to 7 and the edit
    // is told to show "7".
    std::string shown = std::to_string(constantDelay_);
    if (shown != editText) {
        return shown;
    }
    return std::nullopt;
}

std::size_t MacroRecorder::Slot(CaptureMode mode) {
    // The index into the per-mode repeat memories; Append and any mode not listed share slot 0.
    switch (mode) {
        case CaptureMode::InsertBefore:
            return 1;
        case CaptureMode::InsertAfter:
            return 2;
        case CaptureMode::ReplaceSelected:
            return 3;
        default:
            return 0;
    }
}

bool MacroRecorder::StartRecording(TimingRule rule, CaptureMode mode) {
    if (mode == CaptureMode::KeySingle) {
        return false;
    }
    rule_ = rule;
    capture_ = mode;
    // The first recorded delay is measured from the start of this capture.
    lastEvent_ = clock_.Now();
    keyMemory_.fill(KeyMemory{});
    mouseMemory_.fill(MouseMemory{});
    return true;
}

bool MacroRecorder::Accepts(CaptureMode mode) const {
    if (!capture_ || *capture_ != mode) {
        return false;
    }
    // Replacing needs a row to rewrite.
    return mode != CaptureMode::ReplaceSelected || selected_.has_value();
}

uint16_t MacroRecorder::MeasureDelay() {
    switch (rule_) {
        case TimingRule::Record: {
            Clock::TimePoint now = clock_.Now();
            // Each call moves lastEvent_ on, so the next delay counts from this event.
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastEvent_);
            lastEvent_ = now;
            // Counts above 65534 become 65535 before the clamp to kMaxEventDelay, and a clock that
            // stepped back gives 0.
            return static_cast<uint16_t>(
                std::clamp<int64_t>(ms.count() > 65534 ? 65535 : ms.count(), 0, kMaxEventDelay));
        }
        case TimingRule::Constant:
            return constantDelay_;
        case TimingRule::Ignore:
            break;
    }
    return 0;
}

bool MacroRecorder::OnKeyEvent(CaptureMode mode, uint32_t message,
                               const KeyboardHookRecord& record) {
    if (!Accepts(mode)) {
        return false;
    }
    bool down = message == kMsgKeyDown || message == kMsgSysKeyDown;
    KeyMemory& memory = keyMemory_[Slot(mode)];
    // A key is identified by its scan code plus the extended flag, so two keys sharing a scan code
    // are told apart.
    bool same = memory.scan == record.scanCode && memory.extended == record.Extended();
    if (down) {
        if (same) {
            return false;  // auto-repeat of the key held down
        }
        memory = KeyMemory{record.scanCode, record.Extended()};
    } else if (same) {
        memory = KeyMemory{};
    }

    // The memory is already updated here, so a key missing from the tables still counts for repeat
    // detection.
    std::optional<std::size_t> row = keys_.ScanRow(record.scanCode, record.Extended());
    if (!row || *row >= keys_.CodeRowCount()) {
        return false;
    }
    MacroKeyCodeRow code = keys_.CodeRow(*row);
    MacroEvent event;
    event.down = down;
    // A nonzero param2 marks an ordinary key; otherwise param1 holds the modifier.
    if (code.param2 != 0) {
        event.type = kEventKey;
        event.button = code.param2;
    } else {
        event.type = kEventModifier;
        event.button = code.param1;
    }
    return mode == CaptureMode::ReplaceSelected ? Replace(event) : Place(mode, event);
}

bool MacroRecorder::OnMouseEvent(CaptureMode mode, uint32_t message,
                                 const MouseHookRecord& record) {
    if (!Accepts(mode)) {
        return false;
    }
    const MouseRow* row = nullptr;
    if (message == kMsgExtraDown || message == kMsgExtraUp) {
        // ExtraButton 2 is forward (variant 0) and 1 is back. Any other value leaves row null, and
        // the event is dropped.
        uint16_t extra = record.ExtraButton();
        if (extra == 2) {
            row = ButtonRow(message, 0);
        } else if (extra == 1) {
            row = ButtonRow(message, 1);
        }
    } else {
        row = ButtonRow(message, 0);
    }
    if (row == nullptr) {
        return false;
    }
    const bool extra = message == kMsgExtraDown || message == kMsgExtraUp;
    const MouseMemory seen{message, extra ? record.ExtraButton() : uint16_t{0}};
    MouseMemory& memory = mouseMemory_[Slot(mode)];
    // Of two identical messages in a row, such as two downs of the same button, only the first is
    // kept.
    if (memory == seen) {
        return false;
    }
    // The message is remembered before the stop-button check, so the stop click's down still
    // counts as the last message.
    memory = seen;
    // The click that ends a recording is not part of it.
    if ((message == kMsgLeftDown || message == kMsgLeftUp) && stopButton_ &&
        stopButton_->Contains(record.x, record.y)) {
        return false;
    }
    MacroEvent event = EventOf(*row);
    return mode == CaptureMode::ReplaceSelected ? Replace(event) : Place(mode, event);
}

bool MacroRecorder::Place(CaptureMode mode, const MacroEvent& event) {
    if (rows_.size() >= kMaxMacroEvents) {
        return false;
    }
    // first marks a row with nothing before it to take a measured pause: an Append into an empty
    // list, or an InsertBefore at index 0.
    std::size_t at = 0;
    bool first = false;
    switch (mode) {
        case CaptureMode::Append:
            at = rows_.size();
            first = rows_.empty();
            break;
        case CaptureMode::InsertBefore:
            if (!selected_) {
                return false;
            }
            at = *selected_;
            first = at == 0;
            break;
        case CaptureMode::InsertAfter:
            if (!selected_) {
                return false;
            }
            at = *selected_ + 1;
            first = rows_.empty();
            break;
        default:
            return false;
    }

    // The delay is measured even for a first row, so lastEvent_ still moves on.
    uint16_t measured = MeasureDelay();
    MacroEventRow row{event, false};
    if (first) {
        row.event.delay = 0;
        // In front of the first row the new row has no delay yet (saved as 0).
        row.delayEmpty = mode == CaptureMode::InsertBefore;
    } else {
        // Under the record rule a new row holds 0 until the next event gives it its pause.
        row.event.delay = rule_ == TimingRule::Constant ? constantDelay_ : 0;
    }
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), row);
    // recorded_ is false until the first recorded row, so the first event after a load leaves the
    // delay of the row before it alone. For example, under the record rule, appending 250 ms after
    // the last event gives the new row 0 and the row before it 250.
    if (!first && recorded_ && at > 0) {
        // The pause after the previous event is the time up to this one.
        rows_[at - 1].event.delay = measured;
        rows_[at - 1].delayEmpty = false;
    }
    recorded_ = true;
    switch (mode) {
        case CaptureMode::Append:
            selected_ = rows_.size() - 1;
            break;
        case CaptureMode::InsertBefore:
            selected_ = at + 1;  // the row recorded in front of stays selected
            break;
        // InsertAfter selects the new row, so the next event lands behind it and the events stay
        // in order.
        default:
            selected_ = at;
            break;
    }
    return true;
}

bool MacroRecorder::Replace(const MacroEvent& event) {
    // Accepts made sure a row is selected. The row keeps its delay; only the event is rewritten.
    MacroEvent& target = rows_[*selected_].event;
    target.down = event.down;
    target.type = event.type;
    target.button = event.button;
    return true;
}

bool MacroRecorder::InsertByHand(const MacroEvent& event) {
    if (rows_.size() >= kMaxMacroEvents) {
        return false;
    }
    // With no selection the row goes behind the first row, or at 0 in an empty list.
    std::size_t at = selected_ ? *selected_ + 1 : (rows_.empty() ? 0 : 1);
    MacroEventRow row{event, false};
    row.event.delay = constantDelay_;
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), row);
    selected_ = at;
    return true;
}

bool MacroRecorder::InsertMouseEvent(uint32_t message, int variant, uint32_t distance) {
    MacroEvent event;
    if (message == kMsgMouseMove) {
        if (variant < 0 || variant > 3) {
            return false;
        }
        // Variants 0-1 are horizontal and 2-3 vertical; down marks left or up, as in the move rows
        // of the table.
        event.type = variant < 2 ? kEventMoveHorizontal : kEventMoveVertical;
        event.down = variant == 0 || variant == 2;  // left, up
        // A distance beyond one step is clamped: cutting it to 8 bits would move the wrong way.
        event.button = static_cast<uint8_t>(std::min<uint32_t>(distance, kMaxMoveDistance));
        return InsertByHand(event);
    }
    // For the standard buttons, ButtonRow ignores the variant.
    const MouseRow* row = ButtonRow(message, variant);
    if (row == nullptr) {
        return false;
    }
    return InsertByHand(EventOf(*row));
}

bool MacroRecorder::InsertMouseClick(uint32_t downMessage, int variant) {
    if (downMessage != kMsgLeftDown && downMessage != kMsgRightDown &&
        downMessage != kMsgMiddleDown && downMessage != kMsgExtraDown) {
        return false;
    }
    // Room for both rows is checked first, so the down is never inserted alone.
    if (ButtonRow(downMessage, variant) == nullptr || rows_.size() + 2 > kMaxMacroEvents) {
        return false;
    }
    // downMessage + 1 is taken as the button's up message. The down is selected after the first
    // insert, so the up lands right behind it.
    return InsertMouseEvent(downMessage, variant) && InsertMouseEvent(downMessage + 1, variant);
}

bool MacroRecorder::MoveSelected(std::size_t to) {
    std::size_t from = *selected_;
    MacroEventRow row = rows_[from];
    // A moved row is rebuilt from its event: an empty delay edit now shows the stored 0.
    row.delayEmpty = false;
    // to is an index into the list after the erase. For example, A B C with A selected and to 1
    // becomes B A C.
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(from));
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(to), row);
    selected_ = to;
    return true;
}

bool MacroRecorder::MoveTop() {
    // These guards make sure a row is selected before MoveSelected dereferences selected_, and
    // they return false for a move to where the row already is.
    return selected_ && *selected_ > 0 && MoveSelected(0);
}

bool MacroRecorder::MoveUp() {
    return selected_ && *selected_ > 0 && MoveSelected(*selected_ - 1);
}

bool MacroRecorder::MoveDown() {
    return selected_ && *selected_ + 1 < rows_.size() && MoveSelected(*selected_ + 1);
}

bool MacroRecorder::MoveBottom() {
    return selected_ && *selected_ + 1 < rows_.size() && MoveSelected(rows_.size() - 1);
}

bool MacroRecorder::DeleteRow() {
    if (!selected_) {
        return false;
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*selected_));
    if (rows_.empty()) {
        selected_.reset();
    } else {
        // Deleting the last of three rows (index 2) selects index 1.
        selected_ = std::min(*selected_, rows_.size() - 1);
    }
    return true;
}

bool MacroRecorder::DeleteAll() {
    if (rows_.empty()) {
        return false;
    }
    rows_.clear();
    selected_.reset();
    return true;
}

}  // namespace q417
