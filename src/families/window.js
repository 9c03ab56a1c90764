// Drag regions: an element marked with data-shell-drag-region moves the
// window when pressed, and a double-click on it toggles maximisation.
const ATTRIBUTE = 'data-shell-drag-region';
const CLICKABLE_TAGS = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
const CLICKABLE_ROLES = [
  'button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option',
];

function isClickable(element) {
  if (CLICKABLE_TAGS.includes(element.tagName)) return true;
  if (element.hasAttribute('contenteditable') &&
      element.getAttribute('contenteditable') !== 'false') {
    return true;
  }
  if (element.hasAttribute('tabindex') && element.getAttribute('tabindex') !== '-1') return true;
  const role = element.getAttribute('role');
  return role !== null && CLICKABLE_ROLES.includes(role);
}

// Walks the composed path from the target upward; the first element that
// settles the question decides.
function isDragRegion(event) {
  const path = event.composedPath();
  for (let i = 0; i < path.length; i++) {
    const entry = path[i];
    if (!(entry instanceof HTMLElement)) continue;
    const hasAttribute = entry.hasAttribute(ATTRIBUTE);
    if (!hasAttribute) {
      if (isClickable(entry)) return false;
      continue;
    }
    const value = entry.getAttribute(ATTRIBUTE);
    if (value === 'false') return false;
    if (value === 'deep') return true;
    if (value === '' || value === 'true') return i === 0;
  }
  return false;
}

const invoke = (cmd) => window.__SHELL_INTERNALS__.invoke(cmd);
let doubleClickAt = null;

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  if (!isDragRegion(event)) return;
  if (event.detail === 1) {
    event.preventDefault();
    event.stopImmediatePropagation();
    invoke('plugin:window|start_dragging');
  } else {
    doubleClickAt = { x: event.clientX, y: event.clientY };
  }
});

document.addEventListener('mouseup', (event) => {
  if (event.button !== 0 || event.detail !== 2 || doubleClickAt === null) return;
  const at = doubleClickAt;
  doubleClickAt = null;
  if (event.clientX !== at.x || event.clientY !== at.y) return;
  if (!isDragRegion(event)) return;
  invoke('plugin:window|internal_toggle_maximize');
});
