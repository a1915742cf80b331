/*
 * Builds the fake gadget set that every test starts from: fixed texts for each field and fixed
 * states for each box and radio button. Each radio group has exactly one entry checked. The tests
 * rely on some of these values, such as width "300", safe Z "5" and the settings file name, to
 * tell which fields a load changed.
 */
#include "tests/support/default_gadgets.h"

namespace qv::test {

FakeGadgets defaultGadgets() {
  FakeGadgets g;
  // heightField starts empty, unlike the other number fields, which all start with a value.
  g.texts = {
      {"sourceImageField", "filename.jpeg"},
      {"settingsFileField", "QVSettings.txt"},
      {"widthField", "300"},
      {"heightField", ""},
      {"borderField", "0"},
      {"spacingField", "5"},
      {"rotationField", "45"},
      {"minDiaField", "0.5"},
      {"maxDiaField", "4.5"},
      {"xOffsetField", "0"},
      {"yOffsetField", "0"},
      {"pathSpacingField", "5"},
      {"pathRotationField", "30"},
      {"pathMinWidthField", "0.5"},
      {"pathMaxWidthField", "4.5"},
      {"wavelengthField", "20"},
      {"amplitudeField", "3"},
      {"pathXOffsetField", "0"},
      {"pathYOffsetField", "0"},
      {"sampleSpacingField", "1"},
      {"divisorField", "2"},
      {"offsetIncrementField", "0"},
      {"exportMinField", "0.5"},
      {"exportMaxField", "10"},
      {"dxfFileField", "filename.dxf"},
      {"vbitAngleField", "90"},
      {"feedrateField", "1000"},
      {"plungeRateField", "400"},
      {"spindleField", "10000"},
      {"safeZField", "5"},
      {"homeXField", "0"},
      {"homeYField", "0"},
      {"homeZField", "10"},
      {"gcodeFileField", "filename.tap"},
  };
  // The radio groups are blackWhite/whiteBlack, dotHalftone/pathWidth, circle/square/turnedSquare,
  // line/sine and the five zero buttons. Each starts with its first entry checked.
  g.checks = {
      {"noticeHideBox", true},
      {"saveOnExportBox", false},
      {"exportRangeActiveBox", false},
      {"exportBorderBox", false},
      {"blackWhiteRadio", true},
      {"whiteBlackRadio", false},
      {"dotHalftoneRadio", true},
      {"pathWidthRadio", false},
      {"circleRadio", true},
      {"squareRadio", false},
      {"turnedSquareRadio", false},
      {"lineRadio", true},
      {"sineRadio", false},
      {"zeroTopLeftRadio", true},
      {"zeroTopRightRadio", false},
      {"zeroBottomLeftRadio", false},
      {"zeroBottomRightRadio", false},
      {"zeroCentreRadio", false},
  };
  return g;
}

}  // namespace qv::test
