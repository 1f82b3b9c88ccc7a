// Placeholder until the working shield's interface lands: shows the window's name.
(() => {
  const name = document.createElement('p');
  name.className = 'shield-name';
  name.textContent = 'Nolari Zuvavez Working';
  document.body.append(name);
})();
