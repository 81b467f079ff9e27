// Row tips of the module's lists that come up at once and stay long enough to be read.
#pragma once

class QAbstractItemView;

namespace vardec::ui {

// kListTipShowMs: how long a row's tip stays up.
inline constexpr int kListTipShowMs = 30000;

// ShowTipsPromptly: the rows' tips (their tool-tip data) of `view` appear and reappear without
// delay and stay up for kListTipShowMs. The helpers it installs belong to `view`.
void ShowTipsPromptly(QAbstractItemView* view);

}  // namespace vardec::ui
