#pragma once
// Whether a marker's content is loaded, shown full screen and kept open, from the
// content's FullScreen and StayVisible flags and whether the marker is tracked.
namespace arstage {

class DisplayMatrix {
 public:
  struct Data {
    bool Visible;     // the content is to be loaded and shown
    bool Fullscreen;  // it is shown full screen
    bool Back;        // the marker screen keeps it open rather than closing it
  };

  static DisplayMatrix& Instance();

  const Data& operator()(bool _fullscreen, bool _stay_visible, bool _tracked) const {
    return m_Master[_fullscreen ? 1 : 0][_stay_visible ? 1 : 0][_tracked ? 1 : 0];
  }

  // Indexed [fullscreen][stayVisible][tracked].
  const Data m_Master[2][2][2] = {
      {{{false, false, false}, {true, false, false}}, {{true, true, true}, {true, false, true}}},
      {{{false, false, false}, {true, true, false}}, {{true, true, true}, {true, true, true}}},
  };

 private:
  DisplayMatrix() = default;
};

}  // namespace arstage
