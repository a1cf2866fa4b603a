// Vesko desktop page script.
(function () {
  'use strict';
})();
