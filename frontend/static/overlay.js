// Placeholder until the overlay's interface lands: shows the window's name.
(() => {
  const name = document.createElement('h1');
  name.className = 'overlay-name';
  name.textContent = 'Nolari Ocella';
  document.body.append(name);
})();
