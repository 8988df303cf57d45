#pragma once

// What main() does before the application object exists: the web engine shares the OpenGL
// contexts of the windows, which Qt allows to set only then.
void prepareApplication();

// What main() does to the application object before the composition root exists: its names,
// which the per-application folders follow, its icon and the font substitutions. A journey test
// starts the application through the same.
void setUpApplication();
