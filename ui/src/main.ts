import 'dockview-core/dist/styles/dockview.css';
import './app.css';

import { mount } from 'svelte';

import App from './App.svelte';
import { connect } from './ipc';

try {
  connect();
} catch {
  // Shown without the program: every call fails with the same sentence.
}

const target = document.getElementById('app');
if (target) mount(App, { target });
