#pragma once

// Makes the faces the screens ask for by name ("AvenirNext-Medium", "AvenirNext-DemiBold") draw
// in Inter, whose every weight has Cyrillic letters; fontWithName already asks for the weight
// of the name's last part. Call once at start-up, before the first text is laid out.
void installFontSubstitutions();
