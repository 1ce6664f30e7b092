// SPDX-License-Identifier: MIT
#pragma once

class QWidget;

// The window's visible controls, of the toolkit's plain kinds, built in code into `window`: the
// floor of the window's creation (BM_WindowCreate_Floor) and of its cold start
// (scripts/cold-start.sh).
void BuildPlainWindow(QWidget &window);
