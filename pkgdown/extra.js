// The "On this page" list of the page's sections, which pkgdown builds with
// a script from a CDN that the offline head leaves out.
document.addEventListener("DOMContentLoaded", function () {
  var nav = document.getElementById("toc");
  if (!nav) return;
  var list = document.createElement("ul");
  list.className = "nav nav-pills flex-column";
  document.querySelectorAll("main h2[id]").forEach(function (heading) {
    var link = document.createElement("a");
    link.className = "nav-link";
    link.href = "#" + heading.id;
    link.textContent = heading.textContent;
    var item = document.createElement("li");
    item.className = "nav-item";
    item.appendChild(link);
    list.appendChild(item);
  });
  nav.appendChild(list);
});
