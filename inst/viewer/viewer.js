// The viewer's panels: the mouse wheel zooms about the pointer, a drag pans
// all panels together. The sliders answer after a short pause instead of
// Shiny's quarter of a second, so that a preview follows the hand.
(function () {
  var sliders = Shiny.inputBindings.getBindings().filter(function (b) {
    return b.binding.name === "shiny.sliderInput";
  });
  sliders.forEach(function (b) {
    b.binding.getRatePolicy = function () { return { policy: "debounce", delay: 60 }; };
  });

  var drag = null;
  function place(e, panel) {
    var r = panel.getBoundingClientRect();
    return { x: (e.clientX - r.left) / r.width, y: (e.clientY - r.top) / r.height };
  }
  $(document).on("wheel", ".tv-panel", function (e) {
    e.preventDefault();
    var at = place(e.originalEvent, this);
    Shiny.setInputValue("tv_wheel", { steps: e.originalEvent.deltaY < 0 ? 1 : -1, x: at.x, y: at.y },
                        { priority: "event" });
  });
  $(document).on("mousedown", ".tv-panel", function (e) {
    e.preventDefault();
    drag = { x: e.clientX, y: e.clientY };
  });
  $(document).on("mouseup", function (e) {
    if (!drag) return;
    var by = { right: e.clientX - drag.x, down: e.clientY - drag.y };
    drag = null;
    if (by.right !== 0 || by.down !== 0) Shiny.setInputValue("tv_drag", by, { priority: "event" });
  });
  $(document).on("click", "#copy_code", function () {
    var code = document.getElementById("code").innerText;
    if (navigator.clipboard) navigator.clipboard.writeText(code);
    $("#copy_code").text("Copied");
    setTimeout(function () { $("#copy_code").text("Copy R code"); }, 1500);
  });
})();
