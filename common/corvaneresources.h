#pragma once

// Registers the images, style sheet, font and catalogues compiled into the library.
// Safe to call more than once; main calls it before it reads the font and style sheet.
void initCorvaneResources();
