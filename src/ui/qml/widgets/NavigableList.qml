import QtQuick

// A list that is one stop in the Tab order: the arrow keys, Home and End move the current
// row, Return or Space presses it, the menu key or Shift+F10 asks for its menu.
ListView {
    id: list

    signal menuRequested(int index, Item row)

    function pressCurrent() {
        if (currentItem && typeof currentItem.clicked === "function")
            currentItem.clicked()
    }

    function _menu() {
        if (currentItem)
            list.menuRequested(currentIndex, currentItem)
    }

    activeFocusOnTab: count > 0
    keyNavigationEnabled: true
    highlightMoveDuration: 0
    onActiveFocusChanged: {
        if (activeFocus && (currentIndex < 0 || currentIndex >= count) && count > 0)
            currentIndex = 0
    }
    onCurrentIndexChanged: {
        if (activeFocus && currentIndex >= 0)
            positionViewAtIndex(currentIndex, ListView.Contain)
    }

    Keys.onReturnPressed: pressCurrent()
    Keys.onEnterPressed: pressCurrent()
    Keys.onSpacePressed: pressCurrent()
    Keys.onMenuPressed: _menu()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            _menu()
            event.accepted = true
        } else if (event.key === Qt.Key_Home && count > 0) {
            currentIndex = 0
            event.accepted = true
        } else if (event.key === Qt.Key_End && count > 0) {
            currentIndex = count - 1
            event.accepted = true
        }
    }
}
