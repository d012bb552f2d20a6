#pragma once

class QApplication;

// Registers the images, style sheet, font and catalogues compiled into the library.
// Safe to call more than once.
void initCorvaneResources();

// The application-wide look made once before any window exists: the Cantarell font as
// application font, the style sheet, the window icon and the application name "Corvane".
void applyCorvaneAppearance(QApplication &app);
